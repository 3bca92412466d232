#pragma once

// The API client's limit for getting a request on its way (connection and sending); tests
// shorten it. 0 or less restores the standard 10 s.
namespace apiclient {
int connectTimeoutMs();
void setConnectTimeoutMs(int ms);
} // namespace apiclient
