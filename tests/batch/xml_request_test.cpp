// XML print requests: the reader on its own (what it takes, what it refuses and where),
// and whole requests run by the program itself ("quillbox /CMD order.xml") in a
// temporary label set, judged by the job file's bytes and the messages.
#include "batch/xml_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/program_run.h"

namespace {

using namespace batchtest;
using namespace batch;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/requests/";

// The request that warehouse systems send: two labels of two formats.
const std::string kOrder =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<!DOCTYPE labels SYSTEM \"label.dtd\">\n"
    "<labels _FORMAT=\"ship\" _QUANTITY=\"1\" _PRINTERNAME=\"dock3\" _JOBNAME=\"LBL0042\">\n"
    "  <label>\n"
    "    <variable name=\"ShipTo\">Acme Ltd</variable>\n"
    "    <variable name=\"City\">Rotterdam NL</variable>\n"
    "  </label>\n"
    "  <label _FORMAT=\"item\" _QUANTITY=\"4\">\n"
    "    <variable name=\"Article\">5901234123457</variable>\n"
    "  </label>\n"
    "</labels>\n";

// The command file it stands for.
const std::string kOrderCommands =
    "LABELNAME = ship\nShipTo = \"Acme Ltd\"\nCity = \"Rotterdam NL\"\nLABELQUANTITY = 1\n"
    "LABELNAME = item\nArticle = 5901234123457\nLABELQUANTITY = 4\n";

const char kSettings[] = "COM1:9600:8:0:1:0:0\r\nPrinter dock3 = socket://127.0.0.1:9\r\n";

// A fresh directory with the request fixtures' label set and settings.
std::string makeRunDirectory() {
  const std::string dir = makeTempDirectory();
  for (const char* name :
       {"ship.hdr", "ship.tpt", "item.hdr", "item.tpt", "carton.hdr", "carton.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  writeFile(dir + "/quillbox.ini", kSettings);
  return dir;
}

// Writes the file and runs "/CMD file" in a fresh directory, removed afterwards.
ProgramRun runFile(const std::string& name, const std::string& bytes) {
  const std::string dir = makeRunDirectory();
  writeFile(dir + "/" + name, bytes);
  ProgramRun run = runProgram(dir, name);
  removeDirectory(dir);
  return run;
}

// A request of one ship label with the given variables (and attributes of <labels>).
std::string shipRequest(const std::string& variables, const std::string& attributes = "") {
  return "<labels _FORMAT=\"ship\"" + attributes + ">\n<label>\n" + variables +
         "\n</label>\n</labels>\n";
}

// One ship label's job; the set-up part "<" goes with the first job of the label only.
std::string shipJob(const std::string& shipTo, const std::string& city, const char* q = "1",
                    bool first = true) {
  return (first ? "<S=" : "S=") + shipTo + ";C=" + city + ";Q=" + q + "\r\n";
}

TEST(XmlRequest, TheExampleRequestPrintsAsTheCommandFileItStandsFor) {
  const ProgramRun commands = runFile("order.cmd", kOrderCommands);
  const ProgramRun request = runFile("order.xml", kOrder);
  ASSERT_EQ(commands.messages, "");
  ASSERT_EQ(commands.job, shipJob("Acme Ltd", "Rotterdam NL") + "<A=5901234123457;Q=4\r\n");
  EXPECT_EQ(request.job, commands.job);
  EXPECT_EQ(request.messages, "");
  EXPECT_EQ(request.status, commands.status);
}

// The text in UTF-16, little-endian with its byte-order mark (Latin-1 characters only).
std::string utf16(const std::string& latin1) {
  std::string out = "\xFF\xFE";
  for (const char c : latin1) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

struct ValueCase {
  const char* name;
  std::string request;
  std::string job;
};

const ValueCase kValueCases[] = {
    {"escapes", shipRequest("<variable name='ShipTo'>A &amp; B &lt;C&gt; &quot;&apos;</variable>"),
     shipJob("A & B <C> \"'", "none")},
    {"UTF-8 to Windows-1252",
     shipRequest("<variable name='ShipTo'>M\xC3\xBCller \xE2\x82\xAC 5</variable>"),
     shipJob("M\xFCller \x80 5", "none")},
    {"character references", shipRequest("<variable name='ShipTo'>&#252;&#x2030;</variable>"),
     shipJob("\xFC\x89", "none")},
    {"Windows-1252 declared",
     "<?xml version='1.0' encoding='windows-1252'?>" +
         shipRequest("<variable name='City'>M\xFCnchen \x80</variable>"),
     shipJob("none", "M\xFCnchen \x80")},
    {"ISO-8859-1 declared",
     "<?xml version='1.0' encoding='ISO-8859-1'?>" +
         shipRequest("<variable name='City'>M\xFCnchen</variable>"),
     shipJob("none", "M\xFCnchen")},
    {"UTF-16", utf16(shipRequest("<variable name='City'>M\xFCnchen</variable>")),
     shipJob("none", "M\xFCnchen")},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + shipRequest("<variable name='City'>Ede</variable>"),
     shipJob("none", "Ede")},
    // Characters that a command file reads as separators or quotes stay in the value.
    {"separators and quotes",
     shipRequest("<variable name='ShipTo'>Part-42 @ \"Dock\" 'A' = x</variable>"),
     shipJob("Part-42 @ \"Dock\" 'A' = x", "none")},
    {"quote characters in turn",
     shipRequest("<variable name='ShipTo'>say \"hi\"</variable>"
                 "<variable name='City'>it's</variable>"),
     shipJob("say \"hi\"", "it's")},
    {"the later of two assignments",
     shipRequest("<variable name='City'>A</variable>"
                 "<variable name='city'>B</variable>"),
     shipJob("none", "B")},
    {"the label's own format and quantity win",
     "<labels _FORMAT='item' _QUANTITY='2'><label _FORMAT='SHIP.LBL' _QUANTITY='3'/></labels>",
     shipJob("none", "none", "3")},
    {"no labels", "<labels _FORMAT='ship'/>", ""},
    {"comments and processing instructions", "<!-- x --><?pi x?>" + shipRequest("<!-- y -->"),
     shipJob("none", "none")},
};

TEST(XmlRequest, ValuesBecomeTheBytesOfACommandFileWrittenOnAPc) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = runFile("order.xml", c.request);
    EXPECT_EQ(run.job, c.job);
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.status, 1);
  }
}

struct RefusalCase {
  const char* name;
  std::string request;
  std::string messages;
};

const RefusalCase kRefusalCases[] = {
    {"a character outside Windows-1252",
     shipRequest("<variable name='City'>x</variable>\n<variable name='ShipTo'>\xC5\x81"
                 "\xC3\xB3"
                 "d\xC5\xBA</variable>"),
     "\nXML request order.xml, line 4, column 1: the value of field ShipTo holds the character "
     "U+0141, which Windows-1252 cannot hold\n"},
    {"a line end in a value", shipRequest("<variable name='City'>Main St\nEde</variable>"),
     "\nXML request order.xml, line 3, column 1: the value of field City holds a line end, which a "
     "value cannot hold\n"},
    {"an unknown variable",
     shipRequest("<variable name='City'>x</variable>\n<variable "
                 "name='ZIP'>1</variable>"),
     "\n1095: Line 4:  Invalid field name:  'ZIP'"},
    {"a keyword of the command file as a variable",
     shipRequest("<variable name='LABELDATA'>secret.txt</variable>"),
     "\n1095: Line 3:  Invalid field name:  'LABELDATA'"},
    {"an empty value", shipRequest("<variable name='City'></variable>"),
     "\n1099: Line 3:  Syntax Error"},
    {"a quantity that is not digits", shipRequest("", " _QUANTITY='5x'"),
     "\n1091: Line 1:  Invalid quantity"},
    {"an unknown printer", shipRequest("", " _PRINTERNAME='dock9'"),
     "\nXML request order.xml, line 2: no printer named dock9 in quillbox.ini\n"},
    {"an unknown label in the second label",
     "<labels>\n<label _FORMAT='ship'/>\n<label _FORMAT='nosuch'/>\n</labels>",
     "\n1090: Unable to open label file nosuch.hdr"},
    // Malformed requests.
    {"not well formed", "<labels _FORMAT='ship'>\n  <label>\n  </labels>\n",
     "\nXML request order.xml, line 3, column 5: mismatched tag\n"},
    {"cut short", "<labels _FORMAT='ship'>\n  <label>",
     "\nXML request order.xml, line 2, column "
     "10: no element found\n"},
    {"another root", "<?xml version='1.0'?>\n<printjob _FORMAT='ship'/>",
     "\nXML request order.xml, line 2, column 1: the request's root is <printjob>, not <labels>\n"},
    {"a label without a format",
     "<labels>\n  <label>\n  <variable name='City'>x</variable>\n"
     "</label></labels>",
     "\nXML request order.xml, line 2, column 3: a <label> without a format (_FORMAT)\n"},
    {"a variable without a name", shipRequest("<variable>x</variable>"),
     "\nXML request order.xml, line 3, column 1: a <variable> without a name\n"},
    {"an undefined entity", shipRequest("<variable name='City'>&city;</variable>"),
     "\nXML request order.xml, line 3, column 23: undefined entity\n"},
    {"an undefined entity with an external DTD",
     "<!DOCTYPE labels SYSTEM 'label.dtd'>\n" +
         shipRequest("<variable name='City'>&city;</variable>"),
     "\nXML request order.xml, line 4, column 23: the entity &city; is not defined\n"},
    {"an encoding that is not known", "<?xml version='1.0' encoding='EBCDIC'?>" + shipRequest(""),
     "\nXML request order.xml, line 1, column 31: unknown encoding\n"},
};

TEST(XmlRequest, AFaultyRequestPrintsNothingAndSaysWhere) {
  for (const RefusalCase& c : kRefusalCases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = runFile("order.xml", c.request);
    EXPECT_FALSE(run.jobWritten);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(run.status, 7);  // as a command file that stopped at an error
  }
}

// An external entity naming a local file: the file is never read, so its contents
// reach neither the job file nor a message.
TEST(XmlRequest, AnExternalEntityIsNeverRead) {
  const std::string dir = makeRunDirectory();
  writeFile(dir + "/secret.txt", "TOPSECRET");
  writeFile(dir + "/order.xml", "<?xml version='1.0'?>\n<!DOCTYPE labels [\n<!ENTITY s SYSTEM '" +
                                    dir + "/secret.txt'>\n]>\n" +
                                    shipRequest("<variable name='City'>&s;</variable>"));
  const ProgramRun run = runProgram(dir, "order.xml");
  removeDirectory(dir);
  EXPECT_FALSE(run.jobWritten);
  EXPECT_EQ(run.messages,
            "\nXML request order.xml, line 2, column 18: a DOCTYPE with declarations "
            "of its own is refused\n");
  EXPECT_EQ(run.screens.find("TOPSECRET"), std::string::npos);
}

// Entities that expand to a thousand million "lol"s: refused before any expansion.
TEST(XmlRequest, ABillionLaughsRequestIsRefusedAtOnce) {
  std::string request = "<?xml version='1.0'?>\n<!DOCTYPE labels [\n<!ENTITY l0 'lol'>\n";
  for (int i = 1; i <= 9; ++i) {
    request += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) request += "&l" + std::to_string(i - 1) + ";";
    request += "'>\n";
  }
  request += "]>\n" + shipRequest("<variable name='City'>&l9;</variable>");
  XmlRequest read;
  std::string error;
  EXPECT_EQ(readXmlRequest(request, read, error), 0);
  EXPECT_EQ(error, "line 2, column 18: a DOCTYPE with declarations of its own is refused");
  const ProgramRun run = runFile("order.xml", request);
  EXPECT_FALSE(run.jobWritten);
  EXPECT_NE(run.messages.find("refused"), std::string::npos) << run.messages;
}

TEST(XmlRequest, DepthAndSizeAreBounded) {
  std::string deep = "<labels _FORMAT='ship'><label>";
  for (int i = 0; i < 40; ++i) deep += "<x>";
  XmlRequest read;
  std::string error;
  EXPECT_EQ(readXmlRequest(deep, read, error), 0);
  EXPECT_EQ(error, "line 1, column 121: elements nested deeper than 32");

  const std::string large(kMaxRequestBytes + 1, ' ');
  EXPECT_EQ(readXmlRequest(large, read, error), 0);
  EXPECT_EQ(error, "the request is larger than 16 MiB");
}

// What the program does not use is named once in the job's messages; the rest prints.
TEST(XmlRequest, UnusedAttributesAndElementsAreNamedOnce) {
  const ProgramRun run =
      runFile("order.xml",
              "<labels _FORMAT='ship' _DUPLICATES='2' _PRINTERNUMBER='1'>"
              "<label _DUPLICATES='3' _JOBNAME='x'><variable name='City' type='t'>A</variable>"
              "<note><variable name='City'>B</variable></note></label>"
              "<label _PRINTERNUMBER='2'/></labels>");
  EXPECT_EQ(run.job, shipJob("none", "A") + shipJob("none", "none", "1", false));
  EXPECT_EQ(run.messages, "\n7001: Not used: _DUPLICATES, _PRINTERNUMBER, _JOBNAME, type, <note>");
}

// A label whose quantity is fixed keeps it; the messages say so once.
TEST(XmlRequest, ALabelOfItsOwnQuantityKeepsIt) {
  const ProgramRun run =
      runFile("order.xml",
              "<labels _FORMAT='carton' _QUANTITY='2'><label/><label _QUANTITY='3'/></labels>");
  EXPECT_EQ(run.job, "<A=0;Q=6\r\nA=0;Q=6\r\n");
  EXPECT_EQ(run.messages, "\n7001: _QUANTITY not used where a label has a quantity of its own");
}

// A command file is still a command file, whatever its name.
TEST(XmlRequest, RequestsAreToldFromCommandFilesByTheirContent) {
  const ProgramRun commands = runFile("order.xml", kOrderCommands);
  EXPECT_EQ(commands.messages, "");
  EXPECT_NE(commands.job, "");
  const ProgramRun request = runFile("order.cmd", kOrder);
  EXPECT_EQ(request.job, commands.job);

  struct Case {
    const char* start;
    int isRequest;
  };
  const Case cases[] = {{"<labels>", 1},          {"  \r\n<?xml", 1},
                        {"\xEF\xBB\xBF<l", 1},    {"\xFF\xFE<\0", 1},
                        {"LABELNAME = x", 0},     {"", 0},
                        {"\xEF\xBB\xBFLABEL", 0}, {"   ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(isXmlRequest(c.start), c.isRequest);
  }
}

// The /O check knows the files a request makes the run read: a job file that is one of
// its labels' templates is refused before anything is written.
TEST(XmlRequest, AJobFileThatIsARequestsInputIsRefused) {
  const std::string dir = makeRunDirectory();
  writeFile(dir + "/order.xml", kOrder);
  const std::string before = readFile(dir + "/item.tpt");
  const ProgramRun run = runProgram(dir, "order.xml", "/O item.tpt");
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(readFile(dir + "/item.tpt"), before);
  removeDirectory(dir);
}

}  // namespace
