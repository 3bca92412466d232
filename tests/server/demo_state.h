#pragma once
#include "test_server.h"

// Demo mode: what outlives a run of the server (the devices served, the messages kept for
// devices without a link), in the file named by "_demoDeliveryFile"; saved by the second.
Json &demoDeliveries(TestServer &server);
void saveDemoDeliveries(TestServer &server);
