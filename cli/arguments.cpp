// The command line's errors in pcxhost's words, "help", and "--" as every Unix tool reads it.
// The words come from what the options themselves say (WholeNumber, OneOf, a check's own
// "expected ..."), or else from CLI11's error turned round, so a new command needs nothing.
#include "arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pcxhost {

namespace {

bool AllDigits(const std::string& text)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

std::vector<std::string> CommandNames(CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({}))
        names.push_back(command->get_name());
    return names;
}

std::string ListOfCommands(CLI::App& app)
{
    return "the commands are " + Alternatives(CommandNames(app)) + " (pcxhost help COMMAND)";
}

bool IsCommand(CLI::App& app, const std::string& word)
{
    for (const std::string& name : CommandNames(app))
        if (name == word)
            return true;
    return false;
}

// The words inside "{a,b}" or "{a->1,b->2}" at the first brace of text.
std::vector<std::string> WordsInBraces(const std::string& text)
{
    std::vector<std::string> words;
    const size_t open = text.find('{');
    const size_t close = text.find('}', open);
    if (open == std::string::npos || close == std::string::npos)
        return words;
    const std::string inside = text.substr(open + 1, close - open - 1);
    for (size_t start = 0; start <= inside.size();) {
        size_t end = inside.find(',', start);
        if (end == std::string::npos)
            end = inside.size();
        std::string word = inside.substr(start, end - start);
        word = word.substr(0, word.find("->"));
        if (!word.empty())
            words.push_back(word);
        start = end + 1;
    }
    return words;
}

// A number as CLI11 prints a range's end ("1.000000", "256"): whole where it is whole.
std::string NumberText(const std::string& text)
{
    const double value = std::strtod(text.c_str(), nullptr);
    if (value >= 1e18)
        return "";
    return std::to_string(static_cast<long long>(value));
}

// What a check said, where it is CLI11's and not the option's own: "Value 0 not in range 1 to
// 256", "zip not in {g4,deflate,lzw,none}", "Check foo value in {best->2,...} OR ... FAILED".
std::string CheckInWords(const std::string& said)
{
    if (said.rfind("expected", 0) == 0)
        return said;
    const size_t range = said.find(" not in range ");
    if (range != std::string::npos) {
        const std::string bounds = said.substr(range + 14);
        const size_t to = bounds.find(" to ");
        const std::string low = NumberText(bounds.substr(0, to));
        const std::string high = to == std::string::npos ? "" : NumberText(bounds.substr(to + 4));
        return high.empty() ? "expected a number above " + low : "expected a number from " + low + " to " + high;
    }
    const std::vector<std::string> words = WordsInBraces(said);
    if (!words.empty())
        return "expected " + Alternatives(words);
    return said;
}

// The option's name at the start of a CLI11 message ("--page: ..."), or "".
std::string LeadingName(const std::string& message)
{
    const size_t colon = message.find(": ");
    return colon != std::string::npos && message[0] == '-' ? message.substr(0, colon) : "";
}

// What follows the colon of "The following argument(s) was/were not expected: X Y".
std::string FirstExtra(const std::string& message)
{
    const size_t colon = message.find(": ");
    std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
    return rest.substr(0, rest.find(' '));
}

std::string CommandOf(CLI::App& app)
{
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return parsed.empty() ? "" : parsed[0]->get_name();
}

std::string SeeHelp(const std::string& command)
{
    return command.empty() ? "pcxhost help" : "pcxhost " + command + " --help";
}

} // namespace

CLI::Validator WholeNumber(uint64_t low, uint64_t high, const std::string& what)
{
    return CLI::Validator(
        [low, high, what](std::string& text) {
            errno = 0;
            const unsigned long long value = AllDigits(text) ? std::strtoull(text.c_str(), nullptr, 10) : 0;
            return AllDigits(text) && errno == 0 && value >= low && value <= high ? std::string()
                                                                                 : "expected " + what;
        },
        "");
}

std::string ParseErrorInWords(CLI::App& app, const CLI::Error& error, const std::vector<std::string>& args)
{
    const std::string message = error.what();
    const std::string command = CommandOf(app);
    // By the error's class: CLI11 gives some of them the command's name instead of their own.
    const auto isA = [&error](auto* kind) { return dynamic_cast<decltype(kind)>(&error) != nullptr; };
    if (command.empty() && isA(static_cast<const CLI::RequiredError*>(nullptr))) {
        for (const std::string& arg : args)
            if (!arg.empty() && arg[0] != '-')
                return arg + ": no such command; " + ListOfCommands(app);
        return "no command given; " + ListOfCommands(app);
    }
    if (isA(static_cast<const CLI::ExtrasError*>(nullptr))) {
        const std::string extra = FirstExtra(message);
        if (command.empty() && !extra.empty() && extra[0] != '-')
            return extra + ": no such command; " + ListOfCommands(app);
        if (extra.size() > 1 && extra[0] == '-')
            return extra + ": no such option" + (command.empty() ? "" : " of " + command) + "; " +
                   SeeHelp(command) + " lists them";
        return extra + ": one argument too many for " + (command.empty() ? "pcxhost" : command) +
               "; " + SeeHelp(command);
    }
    const std::string option = LeadingName(message);
    if (isA(static_cast<const CLI::ValidationError*>(nullptr)) && !option.empty())
        return option + ": " + CheckInWords(message.substr(option.size() + 2));
    if (isA(static_cast<const CLI::ArgumentMismatch*>(nullptr)) && !option.empty()) {
        const CLI::App* where = command.empty() ? &app : app.get_subcommand(command);
        const CLI::Option* found = where->get_option_no_throw(option);
        const std::string value = found != nullptr ? found->get_option_text() : "";
        return option + ": expected a value" + (value.empty() ? "" : " (" + value + ")");
    }
    // "Could not convert: --page = 1.5"
    const size_t converted = message.find(": -");
    const size_t equals = message.find(" = ");
    if (isA(static_cast<const CLI::ConversionError*>(nullptr)) && converted != std::string::npos &&
        equals != std::string::npos && equals > converted)
        return message.substr(converted + 2, equals - converted - 2) + ": cannot read " +
               message.substr(equals + 3) + "; " + SeeHelp(command);
    if (isA(static_cast<const CLI::ExcludesError*>(nullptr))) {
        const size_t excludes = message.find(" excludes ");
        if (excludes != std::string::npos)
            return message.substr(0, excludes) + " and " + message.substr(excludes + 10) +
                   " cannot be given together";
    }
    if (isA(static_cast<const CLI::RequiredError*>(nullptr))) {
        const size_t is = message.find(" is required");
        if (is != std::string::npos)
            return (command.empty() ? "" : command + ": ") + message.substr(0, is) + " missing; " + SeeHelp(command);
    }
    return message;
}

bool ParseCommandLine(CLI::App& app, int argc, char** argv, int* status)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // "pcxhost help" and "pcxhost help COMMAND" are the help flag's.
    if (!args.empty() && args[0] == "help" && !IsCommand(app, "help")) {
        if (args.size() > 1 && !IsCommand(app, args[1])) {
            std::fprintf(stderr, "pcxhost: %s: no such command; %s\n", args[1].c_str(), ListOfCommands(app).c_str());
            *status = 2;
            return false;
        }
        args = args.size() > 1 ? std::vector<std::string>{args[1], "--help"} : std::vector<std::string>{"--help"};
    }
    // What follows the first "--" after the command is files, whatever they look like: CLI11
    // would end a list of files at the "--" once it holds one. They are handed to the command's
    // positional arguments after the rest is parsed, so a required one is checked here then.
    std::vector<std::string> files;
    size_t commandAt = 0;
    while (commandAt < args.size() && !IsCommand(app, args[commandAt]))
        ++commandAt;
    for (size_t i = commandAt + 1; i < args.size(); ++i)
        if (args[i] == "--") {
            files.assign(args.begin() + long(i) + 1, args.end());
            args.resize(i);
            break;
        }
    std::vector<CLI::Option*> required;
    for (CLI::App* command : app.get_subcommands({}))
        for (CLI::Option* option : command->get_options())
            if (option->get_positional() && option->get_required()) {
                option->required(false);
                required.push_back(option);
            }
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
        const std::vector<CLI::App*> parsed = app.get_subcommands();
        CLI::App* command = parsed.empty() ? nullptr : parsed[0];
        for (const std::string& file : files) {
            CLI::Option* taker = nullptr;
            if (command != nullptr)
                for (CLI::Option* option : command->get_options())
                    if (option->get_positional() &&
                        (option->get_items_expected_max() > 1 || option->count() == 0)) {
                        taker = option;
                        break;
                    }
            if (taker == nullptr)
                throw CLI::ExtrasError(std::vector<std::string>{file});
            taker->add_result(file);
            taker->run_callback();
        }
        for (CLI::Option* option : required)
            if (option->count() == 0 && command != nullptr && command->get_option_no_throw(option->get_name()) == option)
                throw CLI::RequiredError(option->get_name());
        return true;
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            *status = app.exit(error);
            return false;
        }
        std::fprintf(stderr, "pcxhost: %s\n", ParseErrorInWords(app, error, args).c_str());
        *status = 2;
        return false;
    }
}

} // namespace pcxhost
