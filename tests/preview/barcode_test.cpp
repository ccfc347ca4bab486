// Every barcode the program prepares for a ZPL printer, drawn by the preview, is read
// by an independent reader (zbarimg) as the data the job sent, with the check
// characters the printer adds.
#include <gtest/gtest.h>

#include "preview/barcodes.h"
#include "preview_test_util.h"

namespace {

using preview_test::PreviewTest;

// One field for the middle of a label and the reading it must give; the name only marks which row
// failed.
struct BarcodeCase {
  const char* name;
  const char* field;
  const char* read;  // zbarimg's "SYMBOLOGY:data"
};

// The readings hold the data and not the codes that steer it. In ">:AB>51234>6cd" the pairs with
// ">" only change subset, so AB1234cd is read. Check characters appear where the printer adds
// them: 590123412345 sums to 17 + 3 x 22 = 83, so EAN-13 ends in 7. In "HM,AQB-77" the A is the QR
// mode, so the data starts at QB.
const BarcodeCase kBarcodes[] = {
    {"Code 128 subset B", "^FO40,40^BY2^BCN,100,Y,N,N^FD>:Quillbox-42^FS", "CODE-128:Quillbox-42"},
    {"Code 128 subset C", "^FO40,40^BY2^BCN,100,Y,N,N^FD>;123456^FS", "CODE-128:123456"},
    {"Code 128 subset A", "^FO40,40^BY2^BCN,100,Y,N,N^FD>9PART-7^FS", "CODE-128:PART-7"},
    {"Code 128 switching", "^FO40,40^BY2^BCN,100,Y,N,N^FD>:AB>51234>6cd^FS", "CODE-128:AB1234cd"},
    {"GS1-128 (FNC1 first)", "^FO40,40^BY2^BCN,100,Y,N,N^FD>;>800006141411234567890^FS",
     "CODE-128:00006141411234567890"},
    {"Code 128 escapes", "^FO40,40^BY2^BCN,100,Y,N,N^FD>:a><b>0c>=^FS", "CODE-128:a^b>c~"},
    {"Code 128 turned clockwise", "^FO40,40^BY2^BCR,100,Y,N,N^FD>:ROTATED^FS", "CODE-128:ROTATED"},
    {"Code 128 upside down", "^FO300,300^BY2^BCI,80,Y,N,N^FD>:upside^FS", "CODE-128:upside"},
    {"Code 128 read upwards", "^FO40,40^BY2^BCB,80,N,N,N^FD>:Bottom^FS", "CODE-128:Bottom"},
    {"Code 128 at a typeset origin", "^FT40,200^BY2^BCN,100,N,N,N^FD>:TYPESET^FS",
     "CODE-128:TYPESET"},
    {"EAN-13", "^FO40,40^BY2^BEN,100,Y,N^FD590123412345^FS", "EAN-13:5901234123457"},
    {"EAN-8", "^FO40,40^BY2^B8N,100,Y,N^FD9638507^FS", "EAN-8:96385074"},
    {"UPC-A", "^FO40,40^BY2^BUN,100,Y,N,Y^FD03600029145^FS", "UPC-A:036000291452"},
    // The program sends UPC-E as the ten digits of its UPC-A form after the number
    // system: 123456 is 01234500006.
    {"UPC-E", "^FO40,40^BY2^B9N,100,Y,N,Y^FD1234500006^FS", "UPC-E:01234565"},
    {"Code 39", "^FO40,40^BY2^B3N,N,100,Y,N^FDCODE39^FS", "CODE-39:CODE39"},
    {"Code 39 with its check character", "^FO40,40^BY2^B3N,Y,100,Y,N^FDCODE39^FS",
     "CODE-39:CODE39W"},
    {"Interleaved 2 of 5", "^FO40,40^BY2,2.5^B2N,100,Y,N,N^FD12345670^FS", "I2/5:12345670"},
    {"Interleaved 2 of 5 with its check digit", "^FO40,40^BY2^B2N,100,Y,N,Y^FD1234567^FS",
     "I2/5:12345670"},
    {"QR Code", "^FO40,40^BQN,2,5^FDQA,https://example.org/q?1^FS",
     "QR-Code:https://example.org/q?1"},
    {"QR Code in manual mode", "^FO40,40^BQN,2,4^FDHM,AQB-77^FS", "QR-Code:QB-77"},
};

TEST_F(PreviewTest, EveryBarcodeReadsAsTheJobSentIt) {
  if (!preview_test::haveZbar()) GTEST_SKIP() << "zbarimg is missing (apt-get install zbar-tools)";
  for (const BarcodeCase& c : kBarcodes) {
    SCOPED_TRACE(c.name);
    preview_test::writeFile("job.zpl",
                            std::string("^XA^PW600^LL400\r\n") + c.field + "\r\n^XZ\r\n");
    // Stops the whole test, since there would be no new picture to read; a wrong reading below
    // only fails its own row.
    ASSERT_EQ(preview_test::preview("job.zpl", "-o pictures"), 0)
        << preview_test::readFile("err.txt");
    // Without the two switches zbarimg reports a UPC-A code as EAN-13 with a leading 0.
    EXPECT_EQ(preview_test::zbar("pictures/label-0001.png", "-Supca.enable -Supce.enable"), c.read);
  }
}

// Each position is an index into the returned text: 10AB is four characters long, so an FNC1 after
// it is at 4. The second call must replace the list, as the same vector still holds the 0 of the
// first.
TEST(Code128Data, InvocationSequences) {
  std::vector<std::size_t> fnc1;
  EXPECT_EQ(preview::readCode128Data(">;>800006141411234567890", fnc1), "00006141411234567890");
  EXPECT_EQ(fnc1, std::vector<std::size_t>{0});
  EXPECT_EQ(preview::readCode128Data(">:10AB>812", fnc1), "10AB12");
  EXPECT_EQ(fnc1, std::vector<std::size_t>{4});
}

// The last of the six digits tells how the zeros were dropped: 12300 00045 becomes 123, 45 and a
// 3, while 12200 00345 becomes 12, 345 and a 2. Ten digits without the needed zeros give an empty
// text.
TEST(UpcE, TenDigitsOfTheUpcAForm) {
  // The six digits and their UPC-A forms: one of each of the four ways.
  const struct {
    const char* ten;
    const char* six;
  } kCases[] = {{"1234500006", "123456"}, {"1230000045", "123453"}, {"1234000005", "123454"},
                {"1234500009", "123459"}, {"1220000345", "123452"}, {"1234512345", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ten);
    EXPECT_EQ(preview::compressUpcE(c.ten), c.six);
  }
}

}  // namespace
