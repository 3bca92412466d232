#pragma once

// The API client's limit for getting a request on its way (connection and sending); tests
// shorten it. 0 or less restores the standard 10 s.
namespace apiclient {
int connectTimeoutMs();
void setConnectTimeoutMs(int ms);
// The most a reply may take from its request's sending to its last byte (a server that
// trickles a byte at a time never lets the transfer time-out end it); tests shorten it.
// 0 or less restores the standard 60 s.
int replyDeadlineMs();
void setReplyDeadlineMs(int ms);
} // namespace apiclient
