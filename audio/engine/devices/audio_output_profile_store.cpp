#include "audio/engine/devices/audio_output_profile_store.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace {

std::optional<AudioOutputSettings> readProfile(const UserDefaults& defaults) {
  const nlohmann::json stored = defaults.value(AudioOutputProfileStore::profileKey);
  if (stored.is_null()) return std::nullopt;
  try {
    return decodeJsonValue<AudioOutputSettings>(stored);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::map<std::string, std::string> readNames(const UserDefaults& defaults) {
  const nlohmann::json stored = defaults.value(AudioOutputDeviceNames::namesKey);
  std::map<std::string, std::string> names;
  if (!stored.is_object()) return names;
  for (const auto& [uid, name] : stored.items()) {
    if (!name.is_string()) return {};  // not a dictionary of strings: counts as empty
    names[uid] = name.get<std::string>();
  }
  return names;
}

}  // namespace

AudioOutputProfileStore::AudioOutputProfileStore(UserDefaults& defaults)
    : defaults_(defaults), settings_(AudioOutputSettings::firstLaunch()) {
  if (auto stored = readProfile(defaults)) {
    settings_.set(std::move(*stored));
    hasPersistedProfile_ = true;
  }
}

void AudioOutputProfileStore::update(const AudioOutputSettings& settings) {
  settings_.set(settings);
  std::string text;
  try {
    text = encodeJson(settings, JsonLayout::compact);
  } catch (const Error& error) {
    VorlanticLog::audio().error("The audio output profile could not be encoded: {}",
                                VorlanticLog::Private(error.description()));
    return;
  }
  try {
    defaults_.setJsonText(profileKey, text);
  } catch (const Error& error) {
    // The defaults keep the value and write it with their next change.
    VorlanticLog::audio().error("The audio output profile could not be saved: {}",
                                VorlanticLog::Private(error.description()));
  }
  hasPersistedProfile_ = true;
}

namespace AudioOutputDeviceNames {

void remember(const std::string& uid, const std::string& name, UserDefaults& defaults) {
  if (uid.empty() || name.empty()) return;
  auto names = readNames(defaults);
  auto it = names.find(uid);
  if (it != names.end() && it->second == name) return;
  names[uid] = name;
  defaults.setValue(namesKey, nlohmann::json(names));
}

std::optional<std::string> name(const std::string& uid, const UserDefaults& defaults) {
  const auto names = readNames(defaults);
  if (auto it = names.find(uid); it != names.end()) return it->second;
  return productName(uid);
}

std::optional<std::string> productName(std::string_view uid) {
  constexpr std::string_view prefix = "alsa_output.usb-";
  if (!uid.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uid.substr(prefix.size());
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  rest = rest.substr(0, dot);
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view number = rest.substr(dash + 1);
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::string product(rest.substr(0, dash));
  std::replace(product.begin(), product.end(), '_', ' ');
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto first = std::find_if_not(product.begin(), product.end(), isSpace);
  const auto last = std::find_if_not(product.rbegin(), product.rend(), isSpace).base();
  if (first >= last) return std::nullopt;
  return std::string(first, last);
}

}  // namespace AudioOutputDeviceNames

}  // namespace vorlantic
