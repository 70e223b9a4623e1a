// Writes the starting inputs of the fuzz targets into the folder named by the argument: a
// small demonstration assessment as a model file (the analysed one is in examples/), its
// preference sample and an empty one as preference files, and a few lines of delimited
// text. The .xlsx target starts from the template workbook in data/.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "assessment/DemoAssessment.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"

int main(int argc, char** argv) {
  using namespace sarvenna;
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "model_file");
  std::filesystem::create_directories(folder / "preference_file");
  std::filesystem::create_directories(folder / "csv");
  std::filesystem::create_directories(folder / "xlsx");
  auto demo = BuildDemoAssessment(5);
  {
    std::ofstream out(folder / "model_file" / "demo-small.pfa", std::ios::binary);
    TWriter writer(out);
    demo->SaveToStream(writer);
  }
  {
    std::ofstream out(folder / "preference_file" / "demo.UTL", std::ios::binary);
    demo->Preferences().SaveToStream(out);
  }
  {
    TSocietySample empty;
    std::ofstream out(folder / "preference_file" / "empty.UTL", std::ios::binary);
    empty.SaveToStream(out);
  }
  {
    std::ofstream out(folder / "csv" / "catches.csv", std::ios::binary);
    out << "\xEF\xBB\xBFYear,Catch,Effort,Note\r\n"
           "2001,1250.5,3.2e2,\"quoted, with comma\"\r\n"
           "2002,007,,\"line\nbreak and \"\"quotes\"\"\"\n"
           "2003,-1e999,caf\xC3\xA9,\n";
  }
  {
    std::ofstream out(folder / "csv" / "semicolons.csv", std::ios::binary);
    out << "a;b;c\n1,5;2;caf\xE9\n";
  }
  return 0;
}
