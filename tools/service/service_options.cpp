/*
 * Holds the help text and turns the command line into a ServiceOptions, starting from its defaults
 * and overwriting them argument by argument. The first mistake ends the parse with a reason; when
 * an option is repeated, the last one counts.
 */
#include "service_options.h"

#include <charconv>

namespace tavro::service {

// The defaults named here are written out by hand and must be changed together with the
// initialisers in ServiceOptions.
const char *const USAGE =
    "Usage: tavro-analysis-service [--address ADDR] [--port N] [--key KEY] [--log FILE]\n"
    "                              [--keep-uploads FOLDER]\n"
    "\n"
    "A local analysis service for TAVRO Capture: answers the analysis upload, heartbeats,\n"
    "the registry and the account endpoints, and derives BUY, SELL or HOLD from the\n"
    "colours of the latest candles in each uploaded chart picture.\n"
    "\n"
    "  --address ADDR  address to listen on (default 127.0.0.1)\n"
    "  --port N        port to listen on; 0 picks a free one (default 8765)\n"
    "  --key KEY       the API key clients must present; without it any non-empty\n"
    "                  key is accepted\n"
    "  --log FILE      file that gets one JSON line per request, never the key\n"
    "                  (default tavro-analysis-service.log)\n"
    "  --keep-uploads FOLDER\n"
    "                  keep every analysed PNG there as it arrived (upload-1.png, ...),\n"
    "                  named in its log line; the folder must exist\n"
    "  --help          show this text\n"
    "\n"
    "Once listening it prints \"listening on http://ADDR:PORT\" and serves until stopped\n"
    "with SIGINT or SIGTERM.\n";

std::variant<ServiceOptions, std::string> parse_options(const std::vector<std::string> &args)
{
    ServiceOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool has_value = false;
        // Splits at the first equals sign, so --key=a=b gives the value a=b. The value is copied
        // out before the name is shortened.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so a mistake later in the line is still reported instead
            // of the help.
            options.help = true;
            continue;
        }
        if (name != "--address" && name != "--port" && name != "--key" && name != "--log" &&
            name != "--keep-uploads")
            return "unknown option " + name;
        if (!has_value) {
            if (i + 1 >= args.size())
                return name + " needs a value";
            // Takes the next argument whatever it looks like, even one starting with dashes, and
            // moves i past it so it is not read as an option.
            value = args[++i];
        }
        if (name == "--address") {
            if (value.empty())
                return "--address needs a value";
            options.address = value;
        } else if (name == "--port") {
            int port = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // The end check refuses trailing text such as 80x. Empty text and numbers too big for
            // an int come back as an error code, and -1 parses but fails the range test.
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
                return "--port needs a number from 0 to 65535";
            options.port = port;
        } else if (name == "--key") {
            // Unlike the other values, an empty one is accepted here and equals leaving the option
            // out.
            options.key = value;
        } else if (name == "--keep-uploads") {
            if (value.empty())
                return "--keep-uploads needs a folder";
            options.keep_uploads = value;
        } else {
            if (value.empty())
                return "--log needs a file name";
            options.log_path = value;
        }
    }
    return options;
}

} // namespace tavro::service
