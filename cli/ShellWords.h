// SPDX-License-Identifier: BSD-2-Clause-Patent
// Words of an option value, split as a shell splits them.
#pragma once

#include <string>
#include <vector>

namespace cli {

// --ipmitool-args split as a shell splits words (blanks; '...', "..." and \
// quoting), without running one: nothing is expanded. False with Error for
// an unclosed quote.
bool SplitArguments(const std::string &Text, std::vector<std::string> &Args, std::string &Error);

}  // namespace cli
