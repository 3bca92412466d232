#pragma once

// Where a media source text (a sticker or image address taken from a message) came from.
// Local paths are honoured only for our own content (the built-in catalogue, the user's
// own messages): a peer's message may name any file on this machine, so from a peer
// only http(s) addresses are followed.
enum class SourceTrust { Peer, Own };
