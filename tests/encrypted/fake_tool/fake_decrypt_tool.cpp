// Stand-in for the decryption tool. It follows the script "<backup>/script":
//
//   print <text>      write the text and a line feed to standard output
//   write <text>      write the text without a line feed ("\n" in it: a line feed)
//   stdin <file>      copy what arrived on standard input into <file>
//   args <file>       write the arguments, one a line, into <file>
//   file <name>       create <output>/<name> holding "data"
//   sleep <ms>        wait
//   exit <code>       end with that code
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  std::ifstream script(std::string(argv[1]) + "/script");
  std::string line;
  while (std::getline(script, line)) {
    const std::string verb = line.substr(0, line.find(' '));
    const std::string raw = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    std::string arg;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
        arg.push_back('\n');
        ++i;
      } else {
        arg.push_back(raw[i]);
      }
    }
    if (verb == "print") {
      std::cout << arg << std::endl;
    } else if (verb == "write") {
      std::cout << arg << std::flush;
    } else if (verb == "stdin") {
      std::string input((std::istreambuf_iterator<char>(std::cin)),
                        std::istreambuf_iterator<char>());
      std::ofstream(arg, std::ios::binary) << input;
    } else if (verb == "args") {
      std::ofstream out(arg);
      for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    } else if (verb == "file") {
      std::ofstream(std::string(argv[2]) + "/" + arg) << "data";
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
    } else if (verb == "exit") {
      return std::stoi(arg);
    }
  }
  return 0;
}
