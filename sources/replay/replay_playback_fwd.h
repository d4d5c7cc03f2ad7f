#pragma once

// What the replay controller plays; declared here for the interfaces that pass it on.

namespace vorlantic {
struct ReplayPlaybackClip;
struct ReplayPlaybackSequence;
}  // namespace vorlantic
