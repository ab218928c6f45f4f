#pragma once
// Command-line parsing for quillar-cli: options may come before, between or after the operands;
// "--name value", "--name=value" and "-x value" are accepted, "--" ends the options.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillar::cli {

struct OptionSpec {
    std::string name;  // long name without dashes ("family")
    bool takesValue = false;
    char shortName = 0;  // 0 for none
    bool repeatable = false;
};

struct ParsedArgs {
    std::map<std::string, std::vector<std::string>> values;  // options with values, in order
    std::set<std::string> flags;                             // options without values
    std::vector<std::string> operands;

    bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
    // The last value given for `name`.
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (without the program and command names). False with `error` set on an unknown
// option, a missing value, a value given to a flag or an option given twice that may not be.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& out, std::string& error);

}  // namespace quillar::cli
