// Writes the template workbook a new assessment starts from:
//   sarvenna-template "data/Korvane Template.xlsx"
#include <iostream>

#include "ui/workbook/TemplateWorkbook.h"
#include "sheets/Workbook.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sarvenna-template <output.xlsx>\n";
    return 2;
  }
  try {
    sarvenna::TWorkbook workbook;
    workbook.ReplaceSheets(sarvenna::TemplateSheets());
    workbook.SaveToFile(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
