#include "outputs/program/confirmation_question.h"

namespace vorlantic {

ConfirmationQuestion ConfirmationQuestion::stopStreamDestination(const std::string& named,
                                                                 bool isTheLast) {
  return {"Stop streaming to " + named + "?",
          isTheLast ? "It is the only destination streaming, so streaming stops."
                    : "The other destinations keep streaming.",
          "Stop " + named, "Keep Streaming"};
}

ConfirmationQuestion ConfirmationQuestion::clearReplayBucket(const ReplayBucketClearing& bucket) {
  return {"Remove every clip in " + bucket.name + "?",
          bucket.name + " keeps its name and loses its clips, which are removed from disk as well.",
          bucket.clipCount == 1 ? std::string("Remove 1 Clip")
                                : "Remove " + std::to_string(bucket.clipCount) + " Clips",
          "Cancel"};
}

ConfirmationQuestion ConfirmationQuestion::deleteReplayClip(const std::string& named,
                                                            bool isTheLast) {
  return {isTheLast ? "Delete the last replay clip?" : "Delete the selected replay clip?",
          named + " is removed from its bucket and from disk.", "Delete Clip", "Keep Clip"};
}

ConfirmationQuestion Coding<ConfirmationQuestion>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ConfirmationQuestion question;
  question.message = c.require<std::string>("message");
  question.detail = c.require<std::string>("detail");
  question.confirmTitle = c.require<std::string>("confirmTitle");
  question.cancelTitle = c.require<std::string>("cancelTitle");
  return question;
}

void Coding<ConfirmationQuestion>::encode(Encoder& e, const ConfirmationQuestion& question) {
  auto c = e.keyed();
  c.put("message", question.message);
  c.put("detail", question.detail);
  c.put("confirmTitle", question.confirmTitle);
  c.put("cancelTitle", question.cancelTitle);
}

namespace OutputStopConfirmation {

std::set<std::string>& questionsUp() {
  static std::set<std::string> keys;
  return keys;
}

std::string ndiStopWarning(std::int64_t connectionCount) {
  if (connectionCount == 1) return "One receiver is taking this feed and will lose it.";
  return std::to_string(connectionCount) + " receivers are taking this feed and will lose it.";
}

}  // namespace OutputStopConfirmation
}  // namespace vorlantic
