// A control device for the tests, loaded by ALSA from a configuration that names it:
//     ctl_type.zuruzitest { lib "<absolute path of this module>" }
//     ctl.name { type zuruzitest  hint { show on description "..." } }
// By default it offers two volume elements; "layout mixer" gives a whole sound card's mixer (a master,
// wave-out lines, microphone and line on both sides, a capture destination with its source list).
// Values live as long as the open handle, or in the file that "state" names. "fail true" makes opening
// fail; "vanish N" makes every call after the first N answer -ENODEV, as a card that is unplugged (the
// environment's ZURUZI_TEST_CTL_VANISH, when set, replaces N).
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Element
{
    std::string name;
    int type; // SND_CTL_ELEM_TYPE_*
    long value;
    long min = 0;
    long max = 1;
    std::vector<std::string> items; // enumerated
};

struct TestCtl
{
    snd_ctl_ext_t ext {};
    std::vector<Element> elements;
    long callsLeft = -1; // -1: never vanishes
    bool gone = false;
    std::string stateFile; // where values outlive the handle, one number a line
};

void loadState(TestCtl* t)
{
    if (t->stateFile.empty()) return;
    FILE* f = std::fopen(t->stateFile.c_str(), "r");
    if (!f) return;
    for (Element& e : t->elements) {
        long v = 0;
        if (std::fscanf(f, "%ld", &v) != 1) break;
        e.value = v;
    }
    std::fclose(f);
}

void saveState(TestCtl* t)
{
    if (t->stateFile.empty()) return;
    FILE* f = std::fopen(t->stateFile.c_str(), "w");
    if (!f) return;
    for (const Element& e : t->elements) std::fprintf(f, "%ld\n", e.value);
    std::fclose(f);
}

TestCtl* self(snd_ctl_ext_t* ext)
{
    return static_cast<TestCtl*>(ext->private_data);
}

// Counts a call; false once the card has gone.
bool alive(snd_ctl_ext_t* ext)
{
    TestCtl* t = self(ext);
    if (t->gone) return false;
    if (t->callsLeft == 0) {
        t->gone = true;
        return false;
    }
    if (t->callsLeft > 0) --t->callsLeft;
    return true;
}

void closeCtl(snd_ctl_ext_t* ext)
{
    delete self(ext);
}

int elemCount(snd_ctl_ext_t* ext)
{
    // The library takes this as the count without a look: an error code would ask it for room for four
    // billion elements. A card that is gone lists none; its next calls fail.
    if (!alive(ext)) return 0;
    return int(self(ext)->elements.size());
}

int elemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    if (!alive(ext)) return -ENODEV;
    if (offset >= self(ext)->elements.size()) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, self(ext)->elements[offset].name.c_str());
    return 0;
}

snd_ctl_ext_key_t findElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    if (!alive(ext)) return SND_CTL_EXT_KEY_NOT_FOUND;
    const char* name = snd_ctl_elem_id_get_name(id);
    const auto& e = self(ext)->elements;
    for (unsigned i = 0; i < e.size(); ++i)
        if (e[i].name == name) return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

const Element* element(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key)
{
    if (!alive(ext) || key >= self(ext)->elements.size()) return nullptr;
    return &self(ext)->elements[key];
}

int getAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc, unsigned int* count)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    *type = e->type;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 1;
    return 0;
}

int getIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    *imin = e->min;
    *imax = e->max;
    *istep = 1;
    return 0;
}

int getEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    *items = unsigned(e->items.size());
    return 0;
}

int getEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item, char* name, size_t len)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    if (item >= e->items.size() || len == 0) return -EINVAL;
    std::strncpy(name, e->items[item].c_str(), len - 1);
    name[len - 1] = 0;
    return 0;
}

int readInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    *value = e->value;
    return 0;
}

int writeInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    if (!element(ext, key)) return self(ext)->gone ? -ENODEV : -EINVAL;
    Element& e = self(ext)->elements[key];
    if (*value < e.min || *value > e.max) return -EINVAL;
    const bool changed = e.value != *value;
    e.value = *value;
    saveState(self(ext));
    return changed ? 1 : 0;
}

int readEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* item)
{
    const Element* e = element(ext, key);
    if (!e) return self(ext)->gone ? -ENODEV : -EINVAL;
    *item = unsigned(e->value);
    return 0;
}

int writeEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* item)
{
    if (!element(ext, key)) return self(ext)->gone ? -ENODEV : -EINVAL;
    Element& e = self(ext)->elements[key];
    if (*item >= e.items.size()) return -EINVAL;
    const bool changed = e.value != long(*item);
    e.value = long(*item);
    saveState(self(ext));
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
    c.get_enumerated_info = getEnumeratedInfo;
    c.get_enumerated_name = getEnumeratedName;
    c.read_integer = readInteger;
    c.write_integer = writeInteger;
    c.read_enumerated = readEnumerated;
    c.write_enumerated = writeEnumerated;
    c.read_event = readEvent;
    return c;
}();

void addLine(std::vector<Element>& e, const std::string& line, const char* side, long volume, bool on)
{
    e.push_back({line + " " + side + " Volume", SND_CTL_ELEM_TYPE_INTEGER, volume, 0, 31, {}});
    e.push_back({line + " " + side + " Switch", SND_CTL_ELEM_TYPE_BOOLEAN, on ? 1 : 0, 0, 1, {}});
}

std::vector<Element> mixerLayout()
{
    std::vector<Element> e;
    addLine(e, "Master", "Playback", 20, true);
    addLine(e, "PCM", "Playback", 21, true);
    addLine(e, "PC Wave", "Playback", 22, true);
    addLine(e, "Wave PC", "Playback", 23, true);
    addLine(e, "pc Wave", "Playback", 24, true);
    addLine(e, "Wave", "Playback", 25, true);
    addLine(e, "Mic", "Playback", 10, false);
    addLine(e, "Line", "Playback", 11, false);
    addLine(e, "Mic", "Capture", 12, true);
    addLine(e, "Line", "Capture", 13, false);
    addLine(e, "Capture", "Capture", 14, true);
    // The capture side's switch and volume of the destination are "Capture Switch" and "Capture Volume".
    e[e.size() - 2].name = "Capture Volume";
    e[e.size() - 1].name = "Capture Switch";
    e.push_back({"Input Source", SND_CTL_ELEM_TYPE_ENUMERATED, 0, 0, 0, {"Mic", "Line"}});
    return e;
}

} // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(zuruzitest)
{
    (void)root;
    bool full = false;
    long vanish = -1;
    std::string state;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (std::strcmp(id, "fail") == 0 && snd_config_get_bool(n) > 0) return -ENODEV;
        const char* text = nullptr;
        if (std::strcmp(id, "layout") == 0 && snd_config_get_string(n, &text) == 0)
            full = std::strcmp(text, "mixer") == 0;
        if (std::strcmp(id, "state") == 0 && snd_config_get_string(n, &text) == 0) state = text;
        long number = 0;
        if (std::strcmp(id, "vanish") == 0 && snd_config_get_integer(n, &number) == 0) vanish = number;
    }
    // The call budget may also come from the environment, so that one configuration serves every count.
    if (const char* env = std::getenv("ZURUZI_TEST_CTL_VANISH"); env && *env && vanish >= 0)
        vanish = std::strtol(env, nullptr, 10);
    auto* ctl = new TestCtl;
    ctl->callsLeft = vanish;
    if (full)
        ctl->elements = mixerLayout();
    else
        ctl->elements = {{"Master Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 50, 0, 100, {}},
            {"Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 30, 0, 100, {}}};
    ctl->stateFile = state;
    loadState(ctl);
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
