#include "core/sender/own_frame.h"

#include "core/ws/ws_client.h"

namespace ownframe {

QByteArray encoded(const Json &frame)
{
    QByteArray bytes = json::dump(frame);
    // Dropped where it was made: freeing megabytes on a worker holds no window.
    if (bytes.size() > WSClient::kMaxOwnFrameBytes)
        return QByteArray();
    return bytes;
}

} // namespace ownframe
