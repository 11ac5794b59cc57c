# SPDX-License-Identifier: BSD-2-Clause-Patent
# Turns a text file into a C++ source that defines it as a string.
file(READ "${INPUT}" CONTENT HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," CONTENT "${CONTENT}")
file(WRITE "${OUTPUT}" "#include <string>\nnamespace machine {\nnamespace {\nconst char mText[] = {${CONTENT} 0};\n}\nconst std::string &${SYMBOL}() {\n  static const std::string Text(mText, sizeof(mText) - 1);\n  return Text;\n}\n}  // namespace machine\n")
