/*
 * Gives each preview test a scratch folder as its current directory, and runs the program and the
 * outside tools there through the shell. Since file names are relative to that folder, the helpers
 * work only between SetUp and TearDown. A picture passes from a tool to a raw file and then into
 * Dots, which inkBox and differences work on. Failures come back as an empty text, a picture of
 * width 0 or a nonzero status, so callers must check for them.
 */
#include "preview_test_util.h"

#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace preview_test {

void PreviewTest::SetUp() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/quillbox-preview-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory_ = pattern;
  std::array<char, 4096> cwd{};
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  previous_ = cwd.data();
  ASSERT_EQ(chdir(directory_.c_str()), 0);
}

void PreviewTest::TearDown() {
  // Leaves the folder before deleting it; if that fails, the assertion returns and nothing is
  // deleted.
  ASSERT_EQ(chdir(previous_.c_str()), 0);
  run("rm -rf '" + directory_ + "'");
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal has no exit status and gives -1, as does a failure of system()
  // itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output(const std::string& command) {
  std::string text;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return text;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) text.append(buffer.data(), n);
  pclose(p);
  return text;
}

void writeFile(const std::string& name, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the next command sees the complete
  // file.
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty text, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

int preview(const std::string& job, const std::string& arguments) {
  return run(std::string("'") + QUILLBOX_BINARY + "' --preview '" + job + "' " + arguments +
             " > out.txt 2> err.txt");
}

Dots dotsOf(const std::string& png) {
  Dots d;
  const std::string size = output("identify -format '%w %h' '" + png + "' 2>/dev/null");
  if (std::sscanf(size.c_str(), "%d %d", &d.width, &d.height) != 2) return Dots{};
  if (run("convert '" + png + "' -alpha remove -colorspace gray -depth 8 gray:dots.gray") != 0)
    return Dots{};
  const std::string gray = readFile("dots.gray");
  // One byte per dot is expected; any other size would break the indexing in Dots::at.
  if (gray.size() != static_cast<std::size_t>(d.width) * d.height) return Dots{};
  // The cast matters where char is signed: white, 255, would become -1 and count as black. Grey
  // 127 is black and 128 is white.
  for (char c : gray) d.black.push_back(static_cast<unsigned char>(c) < 128);
  return d;
}

bool haveZbar() {
  return run("command -v zbarimg > /dev/null 2>&1") == 0;
}

std::string zbar(const std::string& png, const std::string& options) {
  std::string text = output("zbarimg -q " + options + " '" + png + "' 2>/dev/null");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

namespace {

std::string rendererScript() {
  return std::string(QUILLBOX_SOURCE_DIR) + "/tests/graphics/zpl_render.cjs";
}

}  // namespace

bool haveRenderer() {
  const char* modules = std::getenv("QUILLBOX_NODE_MODULES");
  const std::string dir =
      std::string(modules != nullptr ? modules : "/opt/quillbox-node/node_modules") +
      "/zpl-renderer-js";
  return run("command -v node > /dev/null 2>&1") == 0 && access(dir.c_str(), R_OK) == 0;
}

Dots rendered(const std::string& job, int width, int height) {
  // The renderer takes millimetres: 400 dots at 8 per millimetre are 50.
  const std::string mm = std::to_string(width / 8.0) + " " + std::to_string(height / 8.0);
  if (run("node '" + rendererScript() + "' '" + job + "' rendered.png " + mm +
          " 8 > /dev/null 2>&1") != 0)
    return Dots{};
  return dotsOf("rendered.png");
}

Box inkBox(const Dots& dots) {
  Box b;
  // Starting at the far edges with right and bottom at -1 leaves the box empty when no dot is
  // black.
  b.left = dots.width;
  b.top = dots.height;
  for (int y = 0; y < dots.height; ++y) {
    for (int x = 0; x < dots.width; ++x) {
      if (!dots.at(x, y)) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

std::vector<std::string> differences(const Dots& a, const Dots& b, std::size_t limit) {
  std::vector<std::string> out;
  // Pictures of different sizes give one line with both sizes instead of a list of dots.
  if (a.width != b.width || a.height != b.height) {
    out.push_back("sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                  std::to_string(b.width) + "x" + std::to_string(b.height));
    return out;
  }
  for (int y = 0; y < a.height && out.size() < limit; ++y) {
    for (int x = 0; x < a.width && out.size() < limit; ++x)
      if (a.at(x, y) != b.at(x, y)) out.push_back(std::to_string(x) + "," + std::to_string(y));
  }
  return out;
}

}  // namespace preview_test
