// XML print requests, the form that warehouse and ERP systems send to label printers
// over a socket, a file drop or HTTP:
//
//   <labels _FORMAT="ship" _QUANTITY="1" _PRINTERNAME="dock3" _JOBNAME="LBL0042">
//     <label><variable name="ShipTo">Acme Ltd</variable></label>
//   </labels>
//
// A request stands for a command file: each <label> is one print of the label its
// _FORMAT names (or that of <labels>), each <variable> a field assignment, _QUANTITY a
// "LABELQUANTITY". The whole request is read and checked before anything prints: XML
// that is not well formed, a root other than <labels>, a <label> without a format, a
// value that Windows-1252 cannot hold, an unknown printer, field or label. Then its
// statements run through the command-file machinery, so messages, quantities and the
// job file are those of the command file it stands for. Owns no state of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/command_file.h"

namespace batch {

// A request larger than this is refused unread: it is held in memory whole.
inline constexpr std::size_t kMaxRequestBytes = 16u << 20;
// Elements nested deeper than this are refused (a request needs three levels).
inline constexpr int kMaxRequestDepth = 32;

// One <variable name="N">V</variable>: the field name and its value in Windows-1252.
struct RequestVariable {
  std::string name;
  std::string value;
  long line = 0;  // where the element starts, for the messages
};

// One <label>: what it prints, with the defaults of <labels> filled in.
struct RequestLabel {
  std::string format;       // _FORMAT, the label name as "LABELNAME" takes it
  std::string quantity;     // _QUANTITY as written; "" when neither element gives one
  long quantityLine = 0;    // the line of the element whose _QUANTITY stands
  std::string printerName;  // _PRINTERNAME; "" when none is given
  long line = 0;            // where <label> starts
  std::vector<RequestVariable> variables;
};

// A request as read: its labels in order, the job name (_JOBNAME, UTF-8, control
// characters replaced by blanks) and the attributes and elements that the program
// does not use, each named once.
struct XmlRequest {
  std::string jobName;
  std::vector<RequestLabel> labels;
  std::vector<std::string> passedOver;
};

// 1 when bytes, the start of a file or of a request body, is an XML request: its
// first character after a byte-order mark and blanks is '<', or it begins with a
// UTF-16 byte-order mark. A command file always begins with a keyword.
int isXmlRequest(std::string_view bytes);

// Reads the request body into request. Returns 1 when it is well formed and complete;
// 0 otherwise, with the reason, its line and column in error ("line 3, column 7:
// mismatched tag"). No DTD or external entity is ever read: a DOCTYPE's internal
// subset, entity declarations and references to undefined entities are refused, and
// so are requests larger than kMaxRequestBytes or nested deeper than kMaxRequestDepth.
// Nothing is shown.
int readXmlRequest(std::string_view body, XmlRequest& request, std::string& error);

// Checks the read request against the label set and the settings (every label exists,
// every variable names a field of its label, quantities are digits, every printer is
// a "Printer" of quillbox.ini), then prints it as the command file it stands for.
// Printers are used when the run prints to ports (/PCPORT); otherwise the output goes
// to the job file as always. name is how the messages name the request. Returns 1
// when it was printed to its end (or had no label), 0 when it stopped at an error,
// whose message the user has seen (nothing printed when the check failed).
int runXmlRequest(const XmlRequest& request, std::string_view name);

// readXmlRequest and runXmlRequest on a request body: the entry point of the print
// server for a request it received. A malformed request prints nothing; its message
// ("XML request NAME, line 3, column 7: mismatched tag") is shown. jobName, when not
// null, receives the request's _JOBNAME. Returns as runXmlRequest.
int processXmlRequest(std::string_view body, std::string_view name, std::string* jobName = nullptr);

// A command file or an XML request, told apart by its content (isXmlRequest), that
// the caller has opened for reading; it is closed. Returns as processOpenCommandFile
// (read: how a command file is read, as processOpenCommandFile takes it).
int processOpenPrintRequest(std::FILE* source, std::string_view name,
                            std::string* jobName = nullptr,
                            CommandFileRead read = CommandFileRead::WorkingCopy);
// The same for the file fileName, opened with the file utilities' report when it
// cannot be.
int processPrintRequest(std::string_view fileName);

// The files that the command file or request fileName makes the run read (see
// commandFileInputs); for a request, the files of every label it names.
std::vector<std::string> printRequestInputs(std::string_view fileName);

}  // namespace batch
