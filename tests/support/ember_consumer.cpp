/*
 * Decodes Glow messages into flat lists of elements keyed by path, and builds the framed requests
 * that a consumer sends. Incoming bytes go from Stream::feed through the S101 reader to on_s101,
 * then to read_glow, where a Collector walks the nested elements recursively. Requests go the
 * other way: a BER writer opens the root, at() opens the containers down to the target, a body
 * writes the payload, and framed() wraps the result for S101. Field numbers are written out as
 * literals on both sides, so the reading and writing halves must agree.
 */
#include "support/ember_consumer.h"

#include "net/emberplus/ber.h"

namespace ember_test {

namespace ber = emberplus::ber;
namespace glow = emberplus::glow;
namespace type = glow::type;
using ber::Element;
using ber::Reader;

namespace {

bool is_context(const Element& e, std::uint32_t n) { return e.tag.cls == ber::Class::context && e.tag.number == n; }

// The single value inside a context-tagged field.
bool inner(const Reader& r, const Element& field, Element& value) {
    Reader v = r.enter(field);
    return v.next(value);
}

// Gives -999 when the field holds no value, so a test sees an unlikely number instead of a
// plausible zero.
std::int64_t integer_of(const Reader& r, const Element& field) {
    Element v;
    std::int64_t n = -999;
    if (inner(r, field, v)) ber::read_integer(v.value, n);
    return n;
}

std::string text_of(const Reader& r, const Element& field) {
    Element v;
    return inner(r, field, v) ? std::string(ber::as_text(v.value)) : std::string();
}

// Serves for paths and also for a connection's sources, since both are encoded as a relative OID
// and come out as a list of numbers.
Path oid_of(const Reader& r, const Element& field) {
    Element v;
    std::vector<std::uint32_t> parts;
    if (inner(r, field, v)) ber::read_relative_oid(v.value, parts);
    return parts;
}

// Walks one message and appends to out. Once failed is set it stays set, but the walk goes on, so
// whatever could be read is still there for the test.
struct Collector {
    SeenMessage& out;
    bool failed = false;

    // A next() loop ends on bad data as well as at the end of the input, so the reader's error is
    // looked at after the loop.
    void check(const Reader& r) {
        if (r.error() != ber::Error::none) failed = true;
    }

    // Each entry wraps an element. parent is the path that an unqualified element adds its own
    // number to.
    void collection(Reader r, const Path& parent) {
        Element entry;
        while (r.next(entry)) {
            Reader in = r.enter(entry);
            Element e;
            while (in.next(e)) element(in, e, parent);
            check(in);
        }
        check(r);
    }

    // The same field number means different things by type: 5 is the access of a parameter but the
    // source count of a matrix. s.type must therefore be set before this is called.
    void contents(Reader r, SeenElement& s) {
        Element set;
        s.has_contents = true;
        while (r.next(set)) {
            Reader f = r.enter(set);
            Element field;
            while (f.next(field)) {
                if (field.tag.cls != ber::Class::context) continue;
                const std::uint32_t n = field.tag.number;
                if (n == 0) s.identifier = text_of(f, field);
                if (n == 1) s.description = text_of(f, field);
                if (s.type == type::parameter) {
                    Element v;
                    // Only strings and booleans are kept. Another kind of value leaves both text
                    // and flag empty, which tells it apart from an empty string or false.
                    if (n == 2 && inner(f, field, v)) {
                        if (v.tag.number == ber::universal::utf8_string) s.text = std::string(ber::as_text(v.value));
                        if (v.tag.number == ber::universal::boolean) {
                            bool b = false;
                            ber::read_boolean(v.value, b);
                            s.flag = b;
                        }
                    }
                    if (n == 5) s.access = integer_of(f, field);
                    if (n == 13) s.parameter_type = integer_of(f, field);
                } else if (s.type == type::matrix) {
                    if (n == 2) s.matrix_type = integer_of(f, field);
                    if (n == 3) s.addressing = integer_of(f, field);
                    if (n == 4) s.target_count = integer_of(f, field);
                    if (n == 5) s.source_count = integer_of(f, field);
                    if (n == 10) labels(f.enter(field), s);
                }
            }
            check(f);
        }
        check(r);
    }

    // Each item of a collection (a sequence of entries, each holding one
    // tagged item): on_item reads the item's fields.
    template <typename OnItem>
    void each_item(Reader r, OnItem on_item) {
        Element seq;
        while (r.next(seq)) {
            Reader entries = r.enter(seq);
            Element entry;
            while (entries.next(entry)) {
                // Three levels are opened to reach the fields: the sequence, the entry within it,
                // and the tagged item in that entry. on_item gets the reader by reference and
                // advances it itself.
                Reader in = entries.enter(entry);
                Element item;
                while (in.next(item)) {
                    Reader fields = in.enter(item);
                    on_item(fields);
                }
            }
            check(entries);
        }
    }

    void labels(Reader r, SeenElement& s) {
        each_item(r, [&](Reader& fields) {
            Element f;
            while (fields.next(f))
                if (is_context(f, 0)) s.label_paths.push_back(oid_of(fields, f));
        });
    }

    void connections(Reader r, SeenElement& s) {
        each_item(r, [&](Reader& fields) {
            // A fresh value for each item, so a field that is not sent keeps its default: target
            // -1, no sources, disposition 0.
            SeenConnection sc;
            Element f;
            while (fields.next(f)) {
                if (is_context(f, 0)) sc.target = static_cast<int>(integer_of(fields, f));
                if (is_context(f, 1)) sc.sources = oid_of(fields, f);
                if (is_context(f, 3)) sc.disposition = static_cast<int>(integer_of(fields, f));
            }
            check(fields);
            s.connections.push_back(sc);
        });
    }

    // Reads one element and, through collection(), those below it. Tags that are not a node,
    // parameter or matrix, such as commands, are passed over without failing the message.
    void element(const Reader& from, const Element& e, const Path& parent) {
        if (e.tag.cls != ber::Class::application) return;
        SeenElement s;
        std::uint32_t t = e.tag.number;
        s.qualified = t == type::qualified_node || t == type::qualified_parameter || t == type::qualified_matrix;
        // The qualified forms are folded into the plain ones after the flag is taken, so later
        // code compares against three types only.
        if (t == type::qualified_node) t = type::node;
        if (t == type::qualified_parameter) t = type::parameter;
        if (t == type::qualified_matrix) t = type::matrix;
        if (t != type::node && t != type::parameter && t != type::matrix) return;
        s.type = t;
        Reader r = from.enter(e);
        Path path;
        Element field;
        // The number or path has to come first, because children found later need the full path.
        // Without it the element is left out and the message counts as failed.
        if (!r.next(field) || !is_context(field, 0)) {
            failed = true;
            return;
        }
        if (s.qualified) {
            path = oid_of(r, field);
        } else {
            path = parent;
            // An unqualified element carries only its own number: 3 under parent 1.2 becomes
            // 1.2.3.
            path.push_back(static_cast<std::uint32_t>(integer_of(r, field)));
        }
        // The slot is taken before the children are read, so a parent comes before its descendants
        // in the list. It is remembered by index because the recursion appends to the same vector,
        // and a reference could dangle when that grows.
        const std::size_t index = out.elements.size();
        out.elements.emplace_back(path, SeenElement{});
        std::vector<std::pair<std::size_t, Path>> later;
        while (r.next(field)) {
            if (is_context(field, 1)) contents(r.enter(field), s);
            if (is_context(field, 5)) connections(r.enter(field), s);
            if (is_context(field, 2)) {
                Reader c = r.enter(field);
                Element coll;
                while (c.next(coll)) {
                    const std::size_t before = out.elements.size();
                    collection(c.enter(coll), path);
                    // The recursion has appended all descendants, not just children, so the path
                    // length picks out the direct ones. Below 1, new entries 1.1, 1.1.4 and 1.2
                    // give children 1 and 2.
                    for (std::size_t k = before; k < out.elements.size(); ++k)
                        if (out.elements[k].first.size() == path.size() + 1)
                            s.children.push_back(out.elements[k].first.back());
                }
            }
        }
        check(r);
        // Filled in only now, when contents, connections and children have all been read.
        out.elements[index].second = std::move(s);
    }
};

// begin_entry opens one container and the command another, hence two ends.
void put_command(ber::Writer& w, std::int64_t number) {
    glow::begin_entry(w);
    w.begin(ber::application(type::command));
    w.context_integer(0, number);
    w.end();
    w.end();
}

// Opens the element at path (every level a node but the last, of `kind`),
// runs body inside it, closes it.
template <typename F>
void at(ber::Writer& w, const Path& path, std::uint32_t kind, bool qualified, F&& body) {
    // Counts the open containers so that they can be closed without knowing the form. Nested 1.2.3
    // opens two per level and two more for the children of the first two levels, ten in all; the
    // qualified form opens two at any depth.
    int ends = 0;
    if (qualified) {
        glow::begin_entry(w);
        glow::begin_element(w, kind, path, true);
        ends = 2;
    } else {
        Path prefix;
        for (std::size_t k = 0; k < path.size(); ++k) {
            prefix.push_back(path[k]);
            glow::begin_entry(w);
            const bool last = k + 1 == path.size();
            // The matrix of the tree is at 1.2: a path below it passes through a matrix.
            std::uint32_t level_kind = last ? kind : (prefix == Path{1, 2} ? type::matrix : type::node);
            glow::begin_element(w, level_kind, prefix, false);
            ends += 2;
            if (!last) {
                glow::begin_children(w);
                ends += 2;
            }
        }
    }
    // The body must close whatever it opens, or the ends below would close the wrong containers.
    body();
    for (int k = 0; k < ends; ++k) w.end();
}

// Follows the layout of the tree under test: 1.2 is the matrix, 1.1.4 a parameter by its second
// number, a path of five numbers a parameter, and the rest nodes. The size is tested before p[1]
// is read.
std::uint32_t kind_for(const Path& p) {
    if (p == Path{1, 2}) return type::matrix;
    if ((p.size() == 3 && p[1] == 1) || p.size() == 5) return type::parameter;
    return type::node;
}

}  // namespace

// Gives the first element with that path, or null. The pointer is into elements, so it lasts no
// longer than the message and is invalidated if the vector grows.
const SeenElement* SeenMessage::at(const Path& p) const {
    for (const auto& [path, element] : elements)
        if (path == p) return &element;
    return nullptr;
}

SeenMessage read_glow(std::span<const std::uint8_t> message) {
    SeenMessage out;
    Collector c{out};
    Reader top(message);
    Element root;
    // ok is still false here, so input without a Glow root comes back as a failed, empty message.
    if (!top.next(root) || root.tag != ber::application(type::root)) return out;
    Reader in = top.enter(root);
    Element coll;
    while (in.next(coll))
        if (coll.tag == ber::application(type::root_element_collection)) c.collection(in.enter(coll), {});
    c.check(in);
    // A root without elements is still ok; only a decoding failure clears it.
    out.ok = !c.failed;
    return out;
}

// Numbers joined by dots, as 1.2.5; an empty path gives an empty string.
std::string path_text(const Path& p) {
    std::string text;
    for (std::uint32_t n : p) text += (text.empty() ? "" : ".") + std::to_string(n);
    return text;
}

// bytes counts the raw input, framing included, before anything is decoded.
void Stream::feed(std::span<const std::uint8_t> data) {
    bytes += data.size();
    reader_.feed(data, *this);
}

void Stream::on_s101(emberplus::s101::Event event, std::span<const std::uint8_t> message) {
    using emberplus::s101::Event;
    switch (event) {
        case Event::message: {
            SeenMessage m = read_glow(message);
            // A message that fails to decode is counted and still stored, so messages.size()
            // includes the bad ones.
            if (!m.ok) ++bad;
            messages.push_back(std::move(m));
            break;
        }
        case Event::keep_alive_request: ++keep_alive_requests; break;
        case Event::keep_alive_response: ++keep_alive_responses; break;
        default: ++bad; break;
    }
}

Bytes framed(const Bytes& glow_message) {
    Bytes out;
    emberplus::s101::append_message(out, glow_message);
    return out;
}

// An empty path addresses the root, so the command goes directly into the root collection and
// qualified makes no difference. Otherwise it is written as a child of the addressed element.
Bytes command(const Path& path, std::int64_t number, bool qualified) {
    ber::Writer w;
    glow::begin_root(w);
    if (path.empty()) {
        put_command(w, number);
    } else {
        at(w, path, kind_for(path), qualified, [&] {
            glow::begin_children(w);
            put_command(w, number);
            glow::end_two(w);
        });
    }
    glow::end_root(w);
    return framed(w.bytes());
}

Bytes get_directory(const Path& path, bool qualified) { return command(path, glow::command::get_directory, qualified); }

// Writes one connection in the layout that Collector::connections reads back: field 5, a sequence,
// an entry, then target and sources. sources is a list of source numbers, not a path.
Bytes connect(const Path& matrix, int target, std::vector<std::uint32_t> sources, bool qualified, glow::Operation op) {
    ber::Writer w;
    glow::begin_root(w);
    at(w, matrix, type::matrix, qualified, [&] {
        w.begin(ber::context(5));
        w.begin(ber::sequence());
        glow::begin_entry(w);
        w.begin(ber::application(type::connection));
        w.context_integer(0, target);
        w.context_relative_oid(1, sources);
        // Absolute is the default operation, so it is left out of the message.
        if (op != glow::Operation::absolute) w.context_integer(2, static_cast<std::int64_t>(op));
        // These two close the connection and its entry; end_two then closes the sequence and field
        // 5.
        w.end();
        w.end();
        glow::end_two(w);
    });
    glow::end_root(w);
    return framed(w.bytes());
}

Bytes set_string(const Path& parameter, const std::string& value, bool qualified) {
    ber::Writer w;
    glow::begin_root(w);
    at(w, parameter, type::parameter, qualified, [&] {
        glow::begin_contents(w);
        // Field 2 of the contents is the parameter's value, the same number that contents() reads
        // into text.
        w.context_utf8(2, value);
        glow::end_two(w);
    });
    glow::end_root(w);
    return framed(w.bytes());
}

}  // namespace ember_test
