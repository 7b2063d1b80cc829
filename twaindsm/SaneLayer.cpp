/*
 * Adapts the SANE C API to the DeviceLayer and Device interfaces. SaneLayer initialises SANE,
 * lists its devices and opens one by name, wrapping the handle in a SaneDevice that closes it when
 * destroyed. SaneDevice keeps a map from option name to option index, built when it is constructed
 * and rebuilt whenever a set reports that the backend reloaded its options. Each get or set
 * fetches the descriptor afresh through that map and checks its type and size before calling
 * sane_control_option. Numbers cross the interface as double, converted from and to SANE words
 * according to whether the option is fixed-point or integer.
 */
#include "twaindsm/DeviceLayer.h"

#include <map>
#include <vector>

namespace qbx::twaindsm {

namespace {

double fromWord(SANE_Value_Type type, SANE_Word w) {
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

// Integers round half away from zero: 2.5 becomes 3.0 and then 3, -2.5 becomes -3.0 and then -3,
// and 2.4 becomes 2.9 and then 2.
SANE_Word toWord(SANE_Value_Type type, double v) {
    if (type == SANE_TYPE_FIXED)
        return SANE_FIX(v);
    return static_cast<SANE_Word>(v < 0 ? v - 0.5 : v + 0.5);
}

class SaneDevice final : public Device {
public:
    explicit SaneDevice(SANE_Handle h) : handle_(h) { indexOptions(); }
    ~SaneDevice() override { sane_close(handle_); }

    std::optional<OptionInfo> option(const std::string& name) override {
        const SANE_Option_Descriptor* d = descriptor(name);
        if (!d)
            return std::nullopt;
        OptionInfo info;
        info.type = d->type;
        info.unit = d->unit;
        info.title = d->title ? d->title : name;
        info.active = SANE_OPTION_IS_ACTIVE(d->cap);
        info.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_STRING_LIST:
            // A string-list constraint ends at a null entry.
            for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
                info.strings.emplace_back(*s);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            // The first word of a word list is its count, so {3, 75, 150, 300} yields 75, 150 and
            // 300.
            for (SANE_Int i = 1; d->constraint.word_list && i <= d->constraint.word_list[0]; ++i)
                info.numbers.push_back(fromWord(d->type, d->constraint.word_list[i]));
            break;
        case SANE_CONSTRAINT_RANGE:
            info.hasRange = true;
            info.min = fromWord(d->type, d->constraint.range->min);
            info.max = fromWord(d->type, d->constraint.range->max);
            info.quant = fromWord(d->type, d->constraint.range->quant);
            break;
        default:
            break;
        }
        return info;
    }

    SANE_Status getNumber(const std::string& name, double& value) override {
        const SANE_Option_Descriptor* d = descriptor(name);
        if (!d ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL) ||
            d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
            return SANE_STATUS_UNSUPPORTED;
        // The buffer covers the whole option, since an array option is written in full; only its
        // first element is returned.
        std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
        const SANE_Status s = sane_control_option(handle_, index_[name], SANE_ACTION_GET_VALUE,
                                                  words.data(), nullptr);
        if (s == SANE_STATUS_GOOD)
            value = fromWord(d->type, words[0]);
        return s;
    }

    SANE_Status setNumber(const std::string& name, double value) override {
        const SANE_Option_Descriptor* d = descriptor(name);
        if (!d ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
            return SANE_STATUS_UNSUPPORTED;
        // A bool goes through integer rounding, so 0.6 is set as 1 and 0.4 as 0.
        SANE_Word w = toWord(d->type == SANE_TYPE_BOOL ? SANE_TYPE_INT : d->type, value);
        return set(name, &w);
    }

    SANE_Status getString(const std::string& name, std::string& value) override {
        const SANE_Option_Descriptor* d = descriptor(name);
        if (!d || d->type != SANE_TYPE_STRING || d->size <= 0)
            return SANE_STATUS_UNSUPPORTED;
        // The extra zeroed byte keeps the text terminated even if the backend fills all size
        // bytes.
        std::vector<char> buf(static_cast<std::size_t>(d->size) + 1, '\0');
        const SANE_Status s =
            sane_control_option(handle_, index_[name], SANE_ACTION_GET_VALUE, buf.data(), nullptr);
        if (s == SANE_STATUS_GOOD)
            value = buf.data();
        return s;
    }

    SANE_Status setString(const std::string& name, const std::string& value) override {
        const SANE_Option_Descriptor* d = descriptor(name);
        if (!d || d->type != SANE_TYPE_STRING || d->size <= 0)
            return SANE_STATUS_UNSUPPORTED;
        // The value must fit with its terminator: an option of size 8 takes at most 7 characters.
        if (value.size() + 1 > static_cast<std::size_t>(d->size))
            return SANE_STATUS_INVAL;
        // The buffer starts zeroed, so copying without a terminator still leaves the string
        // terminated.
        std::vector<char> buf(static_cast<std::size_t>(d->size), '\0');
        value.copy(buf.data(), value.size());
        return set(name, buf.data());
    }

    SANE_Status start() override { return sane_start(handle_); }
    SANE_Status parameters(SANE_Parameters& p) override { return sane_get_parameters(handle_, &p); }
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
        return sane_read(handle_, data, maxLength, length);
    }
    void cancel() override { sane_cancel(handle_); }

private:
    const SANE_Option_Descriptor* descriptor(const std::string& name) {
        auto it = index_.find(name);
        if (it == index_.end())
            return nullptr;
        return sane_get_option_descriptor(handle_, it->second);
    }

    SANE_Status set(const std::string& name, void* value) {
        const SANE_Option_Descriptor* d = descriptor(name);
        // Inactive and read-only options are refused here, before the backend is asked.
        if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
            return SANE_STATUS_UNSUPPORTED;
        SANE_Int info = 0;
        const SANE_Status s =
            sane_control_option(handle_, index_[name], SANE_ACTION_SET_VALUE, value, &info);
        // A reload can renumber or add options, so the name map is rebuilt from the current
        // descriptors.
        if (s == SANE_STATUS_GOOD && (info & SANE_INFO_RELOAD_OPTIONS))
            indexOptions();
        return s;
    }

    // Option 0 holds the number of options, counting itself, so named options are read from index
    // 1. If it cannot be read, the map stays empty and every lookup by name fails.
    void indexOptions() {
        index_.clear();
        SANE_Int count = 0;
        const SANE_Option_Descriptor* d0 = sane_get_option_descriptor(handle_, 0);
        if (!d0 || sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) !=
                       SANE_STATUS_GOOD)
            return;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
            // Options without a name, such as group headers, are left out of the map.
            if (d && d->name && *d->name)
                index_.emplace(d->name, i);
        }
    }

    SANE_Handle handle_;
    std::map<std::string, SANE_Int> index_;
};

class SaneLayer final : public DeviceLayer {
public:
    SANE_Status init() override {
        SANE_Int version = 0;
        return sane_init(&version, nullptr);
    }
    void exit() override { sane_exit(); }
    std::vector<DeviceInfo> devices() override {
        std::vector<DeviceInfo> list;
        const SANE_Device** devs = nullptr;
        // Passing SANE_FALSE for local_only lists network devices as well as local ones.
        if (sane_get_devices(&devs, SANE_FALSE) != SANE_STATUS_GOOD || !devs)
            return list;
        for (const SANE_Device** d = devs; *d; ++d) {
            // Null description strings become empty strings.
            auto text = [](const char* s) { return std::string(s ? s : ""); };
            list.push_back(
                {text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)});
        }
        return list;
    }
    SANE_Status open(const std::string& name, std::unique_ptr<Device>& device) override {
        SANE_Handle h = nullptr;
        const SANE_Status s = sane_open(name.c_str(), &h);
        // The device is only filled in when the open succeeded, and it then owns the handle.
        if (s == SANE_STATUS_GOOD)
            device = std::make_unique<SaneDevice>(h);
        return s;
    }
};

} // namespace

std::unique_ptr<DeviceLayer> makeSaneLayer() {
    return std::make_unique<SaneLayer>();
}

} // namespace qbx::twaindsm
