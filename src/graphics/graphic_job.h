// The template's graphic command: converts a field's image into the graphic
// commands of the loaded label's printer family (or the command that prints a
// graphic stored before), writes them into a temporary file and sends that file
// through the printer output. Also the printer model tables that change a family's
// graphic commands. Owns no state.
#pragma once

#include "console/messages.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_output.h"

namespace graphics {

// What a graphic command needs of the job in hand: the label (its printer family,
// model, resolution and height), the run's settings (the memory module), the sink of
// the job's messages, the printer output the graphic is sent through and the
// template's coordinate offset (dots added to every x).
struct GraphicJob {
  const label::LabelDefinition& label;
  const console::AppSettings& settings;
  console::MessageSink& messages;
  output::OutputState& output;
  double coordinateOffset = 0.0;
};

// Downloads (mode 1) or recalls (any other mode) graphic `number` for the field,
// whose geometry is in model units, shifted by the template's coordinate offset (in
// dots, job.coordinateOffset); the field is not changed. Returns 1 when done;
// 0 when the job must be abandoned (the user was told why, or gave up at the
// printer's retry prompt).
int sendFieldGraphic(const GraphicJob& job, const label::LabelField& field, int number, int mode);

// Model tables: 1 when the label's PrinterType is a member, else 0.
int isHalfTurnModel(const label::LabelDefinition& def);
int isZplTrimModel(const label::LabelDefinition& def);
int isDatamaxHexModel(const label::LabelDefinition& def);
int isSatoBinaryModel(const label::LabelDefinition& def);
int isTecFramedModel(const label::LabelDefinition& def);
int isPglListModel(const label::LabelDefinition& def);

// The Rotation code to use on a printer that turns graphics a half turn more.
int halfTurnRotation(const label::LabelDefinition& def, int code);

// The Datamax memory module that images are stored into ('A' to 'Z' or the
// configured letter of the settings).
char datamaxModuleLetter(const GraphicJob& job);

}  // namespace graphics
