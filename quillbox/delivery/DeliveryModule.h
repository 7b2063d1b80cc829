#pragma once

// Sending over the network (FTP upload, SMTP mail) lives in the module libquillbox-delivery.so
// (libcurl), loaded the first time something is sent; see quillbox/common/Module.h.

#include "quillbox/common/Module.h"
#include "quillbox/delivery/FtpUploader.h"
#include "quillbox/delivery/MailSender.h"

namespace qbx::delivery {

struct DeliveryModuleTable {
    int version;
    FtpResult (*sendQueue)(const FtpSettings& settings, const std::string& queueFolder,
                           FtpObserver& observer, const std::atomic<bool>& cancel);
    std::string (*maskedLogLine)(const std::string& line);
    void (*sendSmtpMail)(const SmtpSettings& settings, const OutgoingMail& mail);
};

inline const ModuleSpec& deliveryModule() {
    static const ModuleSpec spec{"libquillbox-delivery.so",
                                 "qbx_delivery_module",
                                 "Sending by e-mail and FTP",
                                 1,
                                 {{"libcurl.so.4", "libcurl4"}}};
    return spec;
}

} // namespace qbx::delivery
