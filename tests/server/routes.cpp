#include "test_server.h"

void registerAllRoutes(TestServer &server)
{
    registerCoreRoutes(server);
    registerScanRoutes(server);
}
