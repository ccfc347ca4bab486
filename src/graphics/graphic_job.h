// The template's graphic command: converts a field's image into the graphic
// commands of the loaded label's printer family (or the command that prints a
// graphic stored before), writes them into a temporary file and sends that file
// through the printer output. Also the printer model tables that change a family's
// graphic commands. Owns no state.
#pragma once

#include "label/label_model.h"

namespace graphics {

// Downloads (mode 1) or recalls (any other mode) graphic `number` for the field,
// whose geometry is in model units, shifted by the template's coordinate offset (in
// dots); the field is not changed. Returns 1 when done;
// 0 when the job must be abandoned (the user was told why, or gave up at the
// printer's retry prompt).
int sendFieldGraphic(const label::LabelField& field, int number, int mode, double coordinateOffset);

// Model tables: 1 when the loaded label's PrinterType is a member, else 0.
int isHalfTurnModel();
int isZplTrimModel();
int isDatamaxHexModel();
int isSatoBinaryModel();
int isTecFramedModel();
int isPglListModel();

// The Rotation code to use on a printer that turns graphics a half turn more.
int halfTurnRotation(int code);

// The Datamax memory module that images are stored into ('A' to 'Z' or the
// configured letter).
char datamaxModuleLetter();

}  // namespace graphics
