/*
 * Owns the one lazily made controller: instance() only looks and may return null, while ensure()
 * creates it on the first call.
 */
#include "features_desktop/chat/pc_chat_list_controller.h"

#include <memory>

namespace {
std::unique_ptr<PcChatListController> &holder()
{
    static std::unique_ptr<PcChatListController> h;
    return h;
}
} // namespace

PcChatListController *PcChatListController::instance() { return holder().get(); }

PcChatListController &PcChatListController::ensure()
{
    if (!holder())
        holder() = std::make_unique<PcChatListController>();
    return *holder();
}
