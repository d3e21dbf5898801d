#include "main/record_types.hpp"

#include <string>

#include <gtest/gtest.h>

#include "main/command_table.hpp"

namespace zarn {
namespace {

// A record argument the pages send must have its type among the generated ones.
TEST(FrontEndRecordTypes, DeclareEveryRecordACommandTakes) {
  const std::string declarations = front_end_record_types();
  int records = 0;
  for (const auto& spec : command::command_table()) {
    for (const auto& arg : spec.args) {
      if (arg.type != command::ArgType::Record) continue;
      std::string name(arg.record);
      if (name.ends_with("[]")) name.resize(name.size() - 2);
      EXPECT_NE(declarations.find("export interface " + name + " {"), std::string::npos)
          << spec.name << " takes " << arg.record;
      ++records;
    }
  }
  EXPECT_GT(records, 0);
}

}  // namespace
}  // namespace zarn
