// The media rows' tie to the worker decoder.
#include "features_desktop/chat/chat_media_controller.h"

#include <QImage>

void ChatMediaController::connectDecoder() {}

QImage ChatMediaController::decodedPicture(const QString &, QSize, bool, SourceTrust) { return {}; }

bool ChatMediaController::decodeFailed(const QString &) { return false; }
