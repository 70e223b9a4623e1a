#include "sheets/ZipWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sheets/ZipArchive.h"

namespace sarvenna {
namespace {

// Parts written are read back in order with their content: an empty part, a short one,
// one that compresses well and one of every byte value.
TEST(ZipWriterTest, PartsReadBackInOrder) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", ""},
      {"xl/workbook.xml", "<workbook/>"},
      {"xl/worksheets/sheet1.xml", std::string(200000, 'x')},
      {"docProps/bytes.bin", bytes},
  };
  TZipWriter writer;
  for (const auto& [name, content] : parts) writer.Add(name, content);
  const std::string archive = writer.Finish();
  EXPECT_LT(archive.size(), 10000u) << "the parts are deflated";

  const TZipArchive read(archive);
  std::vector<std::string> names;
  for (const auto& part : parts) names.push_back(part.first);
  EXPECT_EQ(read.Names(), names);
  for (const auto& [name, content] : parts) EXPECT_EQ(read.Extract(name), content) << name;

  // The same parts give the same bytes: nothing of the moment is written.
  TZipWriter again;
  for (const auto& [name, content] : parts) again.Add(name, content);
  EXPECT_EQ(again.Finish(), archive);
}

}  // namespace
}  // namespace sarvenna
