// The printer-family tests: which printer language the loaded label's
// `PrinterDriver` names. Several drivers share one family (PT and POT, PIC and
// PIPL, PU and PUDP).
#pragma once

namespace label {

int isFamilyPDX();
int isFamilyPS();
int isFamilyPZ();
int isFamilyPT();
int isFamilyPIC();
int isFamilyPU();
int isFamilyPE();
int isFamilyPPGL();
int isFamilyPIX();

}  // namespace label
