// The printer connection of one print job (COM1 to COM3, LPT1 or the job file) with
// its progress line and retry prompt, and the printer-family tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace output {

// 1 = output open; 0 = the user gave up at the retry prompt (or the job file
// cannot be created).
int openPrinterOutput(int32_t total);
// Ends the job's output; always 1.
int closePrinterOutput(int result);
// 1 = sent; 0 = the user gave up.
int printerPutByte(uint8_t byte, int32_t done, int32_t total);
int printerPutString(std::string_view text, int32_t done, int32_t total);
int printerPutBlock(const uint8_t* data, std::size_t length, int32_t done, int32_t total);
// "Printer Not Ready." prompt: 1 = retry, 0 = give up.
int askPrinterRetry();
void noteProgress(int32_t done, int32_t total);
void showProgress(int32_t done, int32_t total);

// Family tests on the loaded label's `PrinterDriver`.
int isFamilyPDX();
int isFamilyPS();
int isFamilyPZ();
int isFamilyPT();
int isFamilyPIC();
int isFamilyPU();
int isFamilyPE();
int isFamilyPPGL();
int isFamilyPIX();

}  // namespace output
