// Writes the starting inputs of the fuzz targets into the folder named by the argument: a
// small demonstration assessment as a model file (the analysed one is in examples/), its
// preference sample and an empty one as preference files.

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
  return 0;
}
