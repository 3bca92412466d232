// The media rows' tie to the worker decoder.
#include "features_desktop/chat/chat_media_controller.h"

#include "core/media/image_decoder.h"

#include <QImage>

void ChatMediaController::connectDecoder()
{
    // The decoder is one shared instance, so ready may also announce pictures this controller
    // never asked for. Connect once only: a second call would run onDecoded twice for each signal.
    connect(&ImageDecoder::instance(), &ImageDecoder::ready, this, &ChatMediaController::onDecoded);
}

QImage ChatMediaController::decodedPicture(const QString &source, QSize px, bool cover, SourceTrust trust)
{
    return ImageDecoder::instance().request(source, px, cover ? ImageFit::Crop : ImageFit::Fit, trust);
}

bool ChatMediaController::decodeFailed(const QString &source) { return ImageDecoder::instance().hasFailed(source); }
