#include "app/terminology.h"

#include "app/resource_reader.h"

namespace ondex {

namespace {

// Layout (little-endian numbers, codes as little-endian 32-bit values, strings with a length
// byte; the reader aligns to an even offset after each string group):
//   version major u8, minor u8, language i16, script i16, suite count i16
//   suite: name, description, align, id, level i16, version i16,
//          event count i16, events, class count i16, classes,
//          comparison count i16, comparisons, enumeration count i16, enumerations
//   event: name, description, align, class, id, reply type, reply description, align,
//          reply flags u16, direct type, direct description, align, direct flags u16,
//          parameter count i16, parameters
//   parameter: name, align, key, type, description, align, flags u16
//   class: name, align, id, description, align, property count i16,
//          properties (as parameters), element count i16,
//          elements: type, key form count i16, key forms (codes)
//   comparison: name, align, id, description, align
//   enumeration: id, item count i16, items: name, align, code, description, align
class Parser {
public:
    Parser(const uint8_t* data, size_t size) : in_(data, size) {}

    bool Parse(Terminology* t) {
        int16_t suites;
        if (!in_.U8(&t->versionMajor) || !in_.U8(&t->versionMinor) || !in_.I16(&t->language) || !in_.I16(&t->script) ||
            !Count(&suites, "suite"))
            return Fail("header");
        for (int16_t i = 0; i < suites; ++i) {
            TermSuite s;
            if (!Suite(&s)) return false;
            t->suites.push_back(std::move(s));
        }
        return true;
    }

    std::string error;

private:
    bool Fail(const std::string& where) {
        if (error.empty()) error = "terminology is cut short or malformed in the " + where;
        return false;
    }

    bool Count(int16_t* n, const char* what) {
        if (!in_.I16(n)) return false;
        if (*n < 0) {
            error = std::string("terminology has a negative ") + what + " count";
            return false;
        }
        return true;
    }

    bool Text(std::string* s) { return in_.PascalString(s); }
    bool Align() { return in_.AlignTo(2); }

    bool Suite(TermSuite* s) {
        int16_t events, classes, comparisons, enums;
        if (!Text(&s->name) || !Text(&s->description) || !Align() || !in_.Code(&s->id) || !in_.I16(&s->level) ||
            !in_.I16(&s->version) || !Count(&events, "event"))
            return Fail("suite header");
        for (int16_t i = 0; i < events; ++i) {
            TermEvent e;
            if (!Event(&e)) return false;
            s->events.push_back(std::move(e));
        }
        if (!Count(&classes, "class")) return Fail("class list");
        for (int16_t i = 0; i < classes; ++i)
            if (!SkipClass()) return Fail("class list");
        if (!Count(&comparisons, "comparison")) return Fail("comparison list");
        for (int16_t i = 0; i < comparisons; ++i) {
            std::string name, description;
            uint32_t id;
            if (!Text(&name) || !Align() || !in_.Code(&id) || !Text(&description) || !Align())
                return Fail("comparison list");
        }
        if (!Count(&enums, "enumeration")) return Fail("enumeration list");
        for (int16_t i = 0; i < enums; ++i) {
            TermEnumeration e;
            int16_t items;
            if (!in_.Code(&e.id) || !Count(&items, "enumeration item")) return Fail("enumeration list");
            for (int16_t k = 0; k < items; ++k) {
                TermEnumItem item;
                if (!Text(&item.name) || !Align() || !in_.Code(&item.code) || !Text(&item.description) || !Align())
                    return Fail("enumeration list");
                e.items.push_back(std::move(item));
            }
            s->enumerations.push_back(std::move(e));
        }
        return true;
    }

    bool Event(TermEvent* e) {
        int16_t params;
        if (!Text(&e->name) || !Text(&e->description) || !Align() || !in_.Code(&e->classId) || !in_.Code(&e->eventId) ||
            !in_.Code(&e->replyType) || !Text(&e->replyDescription) || !Align() || !in_.U16(&e->replyFlags) ||
            !in_.Code(&e->directType) || !Text(&e->directDescription) || !Align() || !in_.U16(&e->directFlags) ||
            !Count(&params, "parameter"))
            return Fail("event");
        for (int16_t i = 0; i < params; ++i) {
            TermParameter p;
            if (!Parameter(&p)) return Fail("parameter list");
            e->parameters.push_back(std::move(p));
        }
        return true;
    }

    bool Parameter(TermParameter* p) {
        return Text(&p->name) && Align() && in_.Code(&p->key) && in_.Code(&p->type) && Text(&p->description) &&
               Align() && in_.U16(&p->flags);
    }

    bool SkipClass() {
        std::string name, description;
        uint32_t id;
        int16_t properties, elements;
        if (!Text(&name) || !Align() || !in_.Code(&id) || !Text(&description) || !Align() ||
            !Count(&properties, "class property"))
            return false;
        for (int16_t i = 0; i < properties; ++i) {
            TermParameter p;
            if (!Parameter(&p)) return false;
        }
        if (!Count(&elements, "class element")) return false;
        for (int16_t i = 0; i < elements; ++i) {
            uint32_t type;
            int16_t forms;
            if (!in_.Code(&type) || !Count(&forms, "key form") || !in_.Skip(static_cast<size_t>(forms) * 4))
                return false;
        }
        return true;
    }

    ResourceReader in_;
};

} // namespace

const TermEvent* Terminology::FindEvent(uint32_t classId, uint32_t eventId) const {
    for (const TermSuite& s : suites)
        for (const TermEvent& e : s.events)
            if (e.classId == classId && e.eventId == eventId) return &e;
    return nullptr;
}

const TermEnumeration* Terminology::FindEnumeration(uint32_t id) const {
    for (const TermSuite& s : suites)
        for (const TermEnumeration& e : s.enumerations)
            if (e.id == id) return &e;
    return nullptr;
}

bool ParseTerminology(const uint8_t* bytes, size_t size, Terminology* terms, std::string* error) {
    Parser parser(bytes, size);
    Terminology t;
    if (!parser.Parse(&t)) {
        *error = parser.error;
        return false;
    }
    *terms = std::move(t);
    return true;
}

} // namespace ondex
