#include "tools/show_commands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "model/coding/coding.h"
#include "model/show.h"
#include "model/show_validation_error.h"
#include "tools/secret_scrubbing.h"

namespace vorlantic::tools {

namespace {

constexpr int kUsageStatus = 64;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string envelopeText(const Show& show) {
  return encodeDocument([&show](Encoder& e) {
    auto c = e.keyed();
    c.put<std::int64_t>("schemaVersion", 116);
    c.put("show", show);
  });
}

int newShow(const Arguments& args) {
  Show show = Show::new_(Uuid::random());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--name" && i + 1 < args.size()) {
      show.name = std::string(args[++i]);
    } else {
      print(stderr, "Usage: vorlantic show new [--name NAME]\n");
      return kUsageStatus;
    }
  }
  print(stdout, envelopeText(show));
  return 0;
}

// Reads the show of a current envelope as stored, without any repair.
Show storedShow(std::string_view bytes) {
  std::optional<Show> show;
  decodeDocument(bytes, [&show](const Decoder& d) {
    const auto envelope = d.keyed();
    const Decoder version = envelope.at("schemaVersion");
    const std::int64_t schema = version.int64Value();
    if (schema < 19 || schema > 116)
      throw Error("This Show uses unsupported schema version " + std::to_string(schema) + ".");
    show = envelope.require<Show>("show");
  });
  return std::move(*show);
}

int checkShow(const Arguments& args) {
  if (args.size() != 1) {
    print(stderr, "Usage: vorlantic show check FILE\n");
    return kUsageStatus;
  }
  const std::string path(args[0]);
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) {
    print(stderr, "The file " + path + " could not be read.\n");
    return 1;
  }
  Show show;
  try {
    show = storedShow(*bytes);
  } catch (const Error& error) {
    print(stderr, std::string(error.description()) + "\n");
    return 1;
  }
  try {
    show.validate();
  } catch (const ShowValidationError& fault) {
    print(stdout, scrubbingSecrets(fault.description(), show) + "\n");
    return 2;
  }
  print(stdout, "valid\n");
  return 0;
}

}  // namespace

int showCommand(const Arguments& args) {
  const std::string_view usage =
      "Usage: vorlantic show new [--name NAME]\n"
      "       vorlantic show check FILE\n";
  if (args.empty()) {
    print(stderr, usage);
    return kUsageStatus;
  }
  const Arguments rest(args.begin() + 1, args.end());
  if (args[0] == "new") return newShow(rest);
  if (args[0] == "check") return checkShow(rest);
  print(stderr, "vorlantic show: unknown command \"" + std::string(args[0]) + "\".\n");
  print(stderr, usage);
  return kUsageStatus;
}

}  // namespace vorlantic::tools
