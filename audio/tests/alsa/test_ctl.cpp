// A control device for the tests, loaded by ALSA from a configuration that names it:
//     ctl_type.zuruzitest { lib "<absolute path of this module>" }
//     ctl.name { type zuruzitest  hint { show on description "..." } }
// It offers two volume elements whose values live as long as the open handle. Opening fails when the
// configuration sets "fail true", which gives the tests a control device that cannot be opened.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cstring>

namespace {

struct Element
{
    const char* name;
    long value;
};

struct TestCtl
{
    snd_ctl_ext_t ext {};
    Element elements[2] = {{"Master Playback Volume", 50}, {"Capture Volume", 30}};
};

constexpr long kMax = 100;

TestCtl* self(snd_ctl_ext_t* ext)
{
    return static_cast<TestCtl*>(ext->private_data);
}

void closeCtl(snd_ctl_ext_t* ext)
{
    delete self(ext);
}

int elemCount(snd_ctl_ext_t*)
{
    return 2;
}

int elemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    if (offset >= 2) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, self(ext)->elements[offset].name);
    return 0;
}

snd_ctl_ext_key_t findElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    const char* name = snd_ctl_elem_id_get_name(id);
    for (unsigned i = 0; i < 2; ++i)
        if (std::strcmp(name, self(ext)->elements[i].name) == 0) return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int getAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* acc, unsigned int* count)
{
    if (key >= 2) return -EINVAL;
    *type = SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 1;
    return 0;
}

int getIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    if (key >= 2) return -EINVAL;
    *imin = 0;
    *imax = kMax;
    *istep = 1;
    return 0;
}

int readInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    if (key >= 2) return -EINVAL;
    *value = self(ext)->elements[key].value;
    return 0;
}

int writeInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    if (key >= 2 || *value < 0 || *value > kMax) return -EINVAL;
    const bool changed = self(ext)->elements[key].value != *value;
    self(ext)->elements[key].value = *value;
    return changed ? 1 : 0;
}

int readEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*)
{
    return -EAGAIN;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c {};
    c.close = closeCtl;
    c.elem_count = elemCount;
    c.elem_list = elemList;
    c.find_elem = findElem;
    c.get_attribute = getAttribute;
    c.get_integer_info = getIntegerInfo;
    c.read_integer = readInteger;
    c.write_integer = writeInteger;
    c.read_event = readEvent;
    return c;
}();

} // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(zuruzitest)
{
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (std::strcmp(id, "fail") == 0 && snd_config_get_bool(n) > 0) return -ENODEV;
    }
    auto* ctl = new TestCtl;
    ctl->ext.version = SND_CTL_EXT_VERSION;
    ctl->ext.card_idx = 0;
    std::strcpy(ctl->ext.id, "ZuruziTest");
    std::strcpy(ctl->ext.driver, "zuruzitest");
    std::strcpy(ctl->ext.name, "Test control");
    std::strcpy(ctl->ext.longname, "Test control of the audio tests");
    std::strcpy(ctl->ext.mixername, "Test mixer");
    ctl->ext.poll_fd = -1;
    ctl->ext.callback = &kCallbacks;
    ctl->ext.private_data = ctl;
    const int err = snd_ctl_ext_create(&ctl->ext, name, mode);
    if (err < 0) {
        delete ctl;
        return err;
    }
    *handlep = ctl->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(zuruzitest)
}
