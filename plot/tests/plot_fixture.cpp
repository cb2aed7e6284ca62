// Ghostscript rendering helpers of the plot tests.
#include "plot/tests/plot_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pvtest {

namespace {

// Returns standard output and error output together, because callers search the text for messages.
// The status is -1 when the command cannot be started or does not exit normally.
std::string run(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose comes after reading to the end of the pipe; closing earlier could cut off a command
  // that is still writing.
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool read_ppm(const std::string& path, Picture& pic) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxv = 0;
  f >> magic >> pic.w >> pic.h >> maxv;
  if (magic != "P6" || pic.w <= 0 || pic.h <= 0 || maxv != 255) return false;
  // Skips the single whitespace byte after the header; otherwise each pixel byte would be shifted
  // by one.
  f.get();
  pic.rgb.resize(3 * static_cast<size_t>(pic.w) * pic.h);
  f.read(reinterpret_cast<char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
  // A read that ends early sets the stream's fail state, so a truncated picture is reported as
  // false.
  return static_cast<bool>(f);
}

}  // namespace

bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::vector<Picture> render(const std::string& ps, std::string* log, bool eps) {
  std::vector<Picture> pages;
  int st = 0;
  std::string cmd = "gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 ";
  if (eps) cmd += "-dEPSCrop ";
  cmd += "-sOutputFile=render_%03d.png '" + ps + "'";
  std::string out = run(cmd, &st);
  if (log) *log = out;
  // A non-zero status or the word Error in the output is enough to return no pages.
  if (st != 0 || out.find("Error") != std::string::npos) return pages;
  for (int i = 1; i < 1000; ++i) {
    char png[64], ppm[64];
    std::snprintf(png, sizeof png, "render_%03d.png", i);
    std::snprintf(ppm, sizeof ppm, "render_%03d.ppm", i);
    // Pages are numbered from 1 without gaps, so the first missing file marks the end.
    if (!std::filesystem::exists(png)) break;
    int cs = 0;
    run(std::string("convert ") + png + " " + ppm, &cs);
    Picture pic;
    if (cs != 0 || !read_ppm(ppm, pic)) {
      if (log) *log += "\nconvert failed for " + std::string(png);
      // All or nothing: callers test the number of pages, so a partial list must not be returned.
      pages.clear();
      return pages;
    }
    pages.push_back(std::move(pic));
    // Removed so that a later call with fewer pages does not pick up old pictures.
    std::remove(png);
    std::remove(ppm);
  }
  return pages;
}

std::string render_text(const std::string& ps) {
  int st = 0;
  run("gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=render.txt '" + ps + "'", &st);
  std::ifstream f("render.txt");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int ps_stack_depth(const std::string& ps) {
  int st = 0;
  // After the file has run, print uses up its own string and count pushes the number of operands
  // left, so two leftovers give "depth=2". The offset 6 below is the length of "depth=".
  std::string out = run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -f '" + ps +
                            "' -c '(depth=) print count =='",
                        &st);
  std::size_t p = out.find("depth=");
  if (st != 0 || p == std::string::npos) return -1;
  return std::atoi(out.c_str() + p + 6);
}

}  // namespace pvtest
