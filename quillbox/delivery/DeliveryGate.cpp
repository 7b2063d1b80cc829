// The network half of delivery for the programs: done by the module, loaded on the first call.
#include "quillbox/delivery/DeliveryModule.h"

namespace qbx::delivery {

namespace {

const DeliveryModuleTable& table() {
    return *static_cast<const DeliveryModuleTable*>(moduleTable(deliveryModule()));
}

} // namespace

FtpResult sendQueue(const FtpSettings& settings, const std::string& queueFolder,
                    FtpObserver& observer, const std::atomic<bool>& cancel) {
    return table().sendQueue(settings, queueFolder, observer, cancel);
}

std::string maskedLogLine(const std::string& line) { return table().maskedLogLine(line); }

void sendSmtpMail(const SmtpSettings& settings, const OutgoingMail& mail) {
    table().sendSmtpMail(settings, mail);
}

} // namespace qbx::delivery
