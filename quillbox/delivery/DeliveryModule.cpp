// The entry of libquillbox-delivery.so.
#include "quillbox/delivery/DeliveryModule.h"

QBX_MODULE_ENTRY qbx_delivery_module() {
    using namespace qbx::delivery;
    static const DeliveryModuleTable table{deliveryModule().version, &sendQueue, &maskedLogLine,
                                           &sendSmtpMail};
    return &table;
}
