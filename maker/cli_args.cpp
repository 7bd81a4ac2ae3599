// sfxmake's error exits and its command line: the words of a subcommand
// taken apart into options and operands.
#include <stdio.h>

#include "common/platform.h"
#include "maker/cli.h"

// A warning in the middle of long work: the status line steps aside for
// it and comes back below it.
void cli_warn(const std::string &message)
{
    status_hide();
    fprintf(stderr, "sfxmake: %s\n", message.c_str());
    status_show();
}

// The status line is ended rather than hidden, since nothing is drawn again before plat_exit.
void cli_die(const std::string &message)
{
    status_end();
    fprintf(stderr, "sfxmake: %s\n", message.c_str());
    plat_exit(EXIT_TROUBLE);
}

void cli_die_naming_all(const std::vector<std::string> &problems)
{
    // Stops one short, leaving the last problem to cli_die: of three, two are warnings and the
    // third ends the run. Writing i + 1 keeps the unsigned bound from wrapping.
    for (size_t i = 0; i + 1 < problems.size(); i++)
        cli_warn(problems[i]);
    // back() needs an element, so callers must pass at least one problem.
    cli_die(problems.back());
}

void cli_usage_error(const std::string &command, const std::string &message)
{
    status_end();
    fprintf(stderr, "sfxmake: %s\n", message.c_str());
    // An empty command gives 'sfxmake --help', with no doubled space.
    fprintf(stderr, "Try 'sfxmake %s%s--help'.\n", command.c_str(), command.empty() ? "" : " ");
    plat_exit(EXIT_TROUBLE);
}

parsed_command parse_command(const std::string &command, const arg_list &args,
                             const std::vector<option_def> &known)
{
    parsed_command pc;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        // A lone "-" or an empty word is too short to be an option, so it counts as an operand.
        if (options_end || a.size() < 2 || a[0] != '-') {
            pc.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (is_help(a)) {
            pc.help = true;
            continue;
        }
        size_t eq = a.find('=');
        // Only words starting with "--" are split, at the first '=': "--x=a=b" gives "--x" and
        // "a=b", while "-x=a" is looked up whole.
        std::string word = a.compare(0, 2, "--") == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
        const option_def *def = nullptr;
        for (const option_def &d : known)
            if ((d.short_name != nullptr && word == d.short_name) || word == d.long_name)
                def = &d;
        // The code below dereferences def, so it relies on cli_usage_error ending the process.
        if (def == nullptr)
            cli_usage_error(command, "unknown option '" + a + "'");
        std::string value;
        if (word.size() < a.size()) {
            if (!def->has_value)
                cli_usage_error(command, "option '" + word + "' takes no value");
            value = a.substr(eq + 1);
        } else if (def->has_value) {
            if (i + 1 >= args.size())
                cli_usage_error(command, "option '" + a + "' needs a value");
            value = args[++i];
        }
        // Stored under the long name whichever spelling was typed, so lookups need only that one.
        pc.options.emplace_back(def->long_name, value);
    }
    return pc;
}

std::string option_value(const parsed_command &pc, const char *long_name)
{
    // The last occurrence wins.
    std::string value;
    for (const auto &o : pc.options)
        if (o.first == long_name)
            value = o.second;
    return value;
}

bool has_option(const parsed_command &pc, const char *long_name)
{
    for (const auto &o : pc.options)
        if (o.first == long_name)
            return true;
    return false;
}
