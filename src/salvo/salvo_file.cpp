// The salvo records and SALVO.DAT.
//
// Each operation takes the record count from the file itself, never from
// `number_of_salvos`, which the controller's messages may have set from
// another file: a stale count must not empty a full file or cut the wrong
// record. A change is made to the whole content in memory (the file is at
// most about 23 KB) and replaces the file in one step; `number_of_salvos`
// follows the file only when that step succeeded.

#include <algorithm>
#include <cstring>

#include "model/salvo_file_names.h"
#include "model/system_tables.h"
#include "ui/screen_loop.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "salvo/salvo_records.h"

using salvo_records::Loaded;
using salvo_records::Records;

const char* const kSalvoOpenError = "Error Opening SALVO.DAT file. Hit Any Key To Continue";

namespace {

constexpr const char* kCreateError = "Error Creating SALVO.DAT file. Hit Any Key To Continue";

void set_count(const Records& records) {
    number_of_salvos = static_cast<std::uint16_t>(std::min(records.count(), 0xFFFF));
}

// SALVO.DAT for a change; false, with the message shown, when it is there but cannot be read.
bool load_for_change(Records& records) {
    if (salvo_records::load(kSalvoFile, records) != Loaded::unreadable) return true;
    show_salvo_file_message(kSalvoOpenError);
    return false;
}

// Writes the new content; on failure the old file stays as it was and so does the count.
void commit(const Records& records, const char* error) {
    if (!salvo_records::save(kSalvoFile, records)) {
        show_salvo_file_message(error);
        return;
    }
    set_count(records);
}

// A record goes at `position`: 0 makes it the file's only record, which is
// taken only while the file holds none; 1 .. count + 1 puts it in front of
// that record or after the last. Anything else is ignored.
void place(Records& records, std::uint16_t position, const SALVO& salvo) {
    if (position == 0) {
        if (records.count() > 0) return;
        records.bytes.clear();
        salvo_records::insert_at(records, 1, salvo);
        commit(records, kCreateError);
        return;
    }
    if (position > records.count() + 1) return;
    salvo_records::insert_at(records, position, salvo);
    commit(records, kSalvoOpenError);
}

}  // namespace

void show_salvo_file_message(const char* text) {
    con::write(text);
    wait_for_any_key();
}

void count_salvos() {
    Records records;
    if (salvo_records::load(kSalvoFile, records) == Loaded::ok) set_count(records);
    else number_of_salvos = 0;
}

static void clear_salvo(SALVO* clear_salvo) {
    if (!clear_salvo) return;
    *clear_salvo = SALVO{};
    std::memset(clear_salvo->label, ' ', kLabelChars);
    clear_salvo->label[kLabelChars] = '\0';
}

void read_a_record(std::uint16_t salvo_num, SALVO* read_salvo) {
    if (!read_salvo) return;
    Records records;
    switch (salvo_records::load(kSalvoFile, records)) {
        case Loaded::missing:
            return;  // no records: the record in memory stays as it was
        case Loaded::unreadable:
            clear_salvo(read_salvo);
            show_salvo_file_message(kSalvoOpenError);
            return;
        case Loaded::ok:
            break;
    }
    if (!records.holds(salvo_num)) return;
    salvo_records::decode(records.at(salvo_num), *read_salvo);
}

void insert_salvo(const SALVO* new_salvo) {
    if (!new_salvo) return;
    Records records;
    if (!load_for_change(records)) return;
    const int position = records.count() == 0 ? 0 : salvo_records::sorted_position(records, new_salvo->number);
    place(records, static_cast<std::uint16_t>(position), *new_salvo);
}

void write_salvo(std::uint16_t salvos_checked, const SALVO* new_salvo) {
    if (!new_salvo) return;
    Records records;
    if (salvo_records::load(kSalvoFile, records) == Loaded::unreadable) {
        show_salvo_file_message(salvos_checked == 0 ? kCreateError : kSalvoOpenError);
        return;
    }
    place(records, salvos_checked, *new_salvo);
}

void delete_salvo(std::uint16_t salvo_num) {
    Records records;
    if (!load_for_change(records) || !records.holds(salvo_num)) return;
    salvo_records::erase(records, salvo_num);
    commit(records, kSalvoOpenError);
}

void overwrite_salvo(std::uint16_t salvo_num, const SALVO* write_salvo) {
    if (!write_salvo) return;
    Records records;
    if (!load_for_change(records) || !records.holds(salvo_num)) return;
    salvo_records::overwrite(records, salvo_num, *write_salvo);
    commit(records, kSalvoOpenError);
}

void update_salvo_record(std::uint8_t salvo, const char* label, std::uint8_t key) {
    if (!label) return;
    Records records;
    if (!load_for_change(records) || records.count() == 0) return;
    const Records before = records;
    salvo_records::relabel(records, salvo, label, key);
    if (records.bytes != before.bytes) commit(records, kSalvoOpenError);
}

void save_salvo_record(const SALVO& salvo, SalvoSave how, std::uint16_t position) {
    Records records;
    if (!load_for_change(records)) return;
    const bool creating = records.count() == 0;
    salvo_records::relabel(records, salvo.number, salvo.label, salvo.key);
    switch (how) {
        case SalvoSave::overwrite:
            salvo_records::overwrite(records, position, salvo);
            break;
        case SalvoSave::move:
            salvo_records::erase(records, position);
            salvo_records::insert_at(records, salvo_records::sorted_position(records, salvo.number), salvo);
            break;
        case SalvoSave::add:
            salvo_records::insert_at(records, salvo_records::sorted_position(records, salvo.number), salvo);
            break;
    }
    commit(records, creating ? kCreateError : kSalvoOpenError);
}

// ---- The editor's fields as a record ---------------------------------------------

int field_number(int field) {
    if (field < 0 || field >= salvo_field::count) return 0;
    const char* text = user_strings[field];
    const int width = std::min<int>(kSalvoFieldPlaces[field].width, sizeof user_strings[field] - 1);
    auto shown = [&](int k) { return text[k] == '\0' ? ' ' : text[k]; };
    int k = 0;
    while (k < width && shown(k) == ' ') ++k;
    int value = 0;
    for (; k < width && shown(k) >= '0' && shown(k) <= '9'; ++k) value = value * 10 + (shown(k) - '0');
    return value;
}

std::uint8_t field_stored_value(int field) {
    return static_cast<std::uint8_t>(std::clamp(field_number(field) - 1, 0, 255));
}

void load_salvo() {
    clear_salvo(working_salvo);
    SALVO& s = *working_salvo;
    std::memcpy(s.label, user_strings[salvo_field::label], kLabelChars);
    s.label[kLabelChars] = '\0';
    s.key = field_stored_value(salvo_field::key);
    s.number = field_stored_value(salvo_field::number);
    s.output = field_stored_value(salvo_field::output);
    s.input = field_stored_value(salvo_field::input);
    s.relay = field_stored_value(salvo_field::relay);

    auto marked = [](int field) { return user_strings[field][0] == kSalvoMark; };
    s.take = marked(salvo_field::take);
    s.momentary = marked(salvo_field::momentary);
    s.latch = marked(salvo_field::latch);
    s.release = marked(salvo_field::release);
    // The summing actions are never set here: saving an edited record drops them.
    s.control = 0;
    if (s.take) s.control |= salvo_control::take;
    if (s.momentary) s.control |= salvo_control::momentary;
    else if (s.latch) s.control |= salvo_control::latch;
    else if (s.release) s.control |= salvo_control::release;
}
