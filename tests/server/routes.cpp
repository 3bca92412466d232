#include "moments_routes.h"
#include "test_server.h"

void registerAllRoutes(TestServer &server)
{
    registerCoreRoutes(server);
    registerScanRoutes(server);
    registerAuthRoutes(server);
    registerGroupRoutes(server);
    registerUploadRoutes(server);
    registerMultipartRoutes(server);
    registerWsRoutes(server);
    registerFriendGroupRoutes(server);
    registerAccountRoutes(server);
    registerCallRoutes(server);
    registerMediaRoutes(server);
    registerNoticeRoutes(server);
    registerMobileAuthRoutes(server);
    registerMomentsRoutes(server);
    registerStickerRoutes(server);
}
