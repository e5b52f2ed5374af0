/*
 * Turns one Glow message into a flat list of requests, and writes the pieces that answers are
 * built from. Decoding descends from the root through nested collections, carrying the path of the
 * parent so that each request ends up with the full path of its element, whichever form it came
 * in. The first fault stops the descent and empties the list, so a caller gets a whole message or
 * nothing of it. The writing functions open containers on a BER writer and, apart from the one for
 * a connection, leave them open for the caller to close in reverse order.
 */
#include "net/emberplus/glow.h"

namespace emberplus::glow {

namespace {

using ber::Element;
using ber::Reader;

bool is_app(const Element& e, std::uint32_t n) {
    return e.tag.cls == ber::Class::application && e.tag.number == n;
}
bool is_context(const Element& e, std::uint32_t n) { return e.tag.cls == ber::Class::context && e.tag.number == n; }
bool is_universal(const Element& e, std::uint32_t n) {
    return e.tag.cls == ber::Class::universal && e.tag.number == n;
}

// Recursive descent over one message, writing into the caller's Decoded, which must outlive it. A
// node 1 holding a command 32 among its children becomes one request with path {1} and command 32.
class Decoder {
public:
    explicit Decoder(Decoded& out) : out_(out) {}

    void root(std::span<const std::uint8_t> message) {
        Reader top(message);
        Element e;
        // A reader that yields nothing has either met broken BER or an empty message; the two are
        // told apart by its error.
        if (!top.next(e)) return fail(top.error() != ber::Error::none ? Fault::ber : Fault::malformed);
        if (!is_app(e, type::root)) return fail(Fault::malformed);
        Reader inside = top.enter(e);
        Element choice;
        while (ok() && inside.next(choice)) {
            // Streams and invocation results are a provider's; only elements are asked for.
            if (is_app(choice, type::root_element_collection)) collection(inside.enter(choice), {}, true);
        }
        check(inside);
    }

private:
    bool ok() const { return out_.fault == Fault::none; }
    // Keeps the first fault, so a later check on an outer reader cannot replace the cause found
    // further in.
    void fail(Fault f) {
        if (ok()) out_.fault = f;
    }
    // A false next() means the end of the data or an error alike, so a loop over a reader is
    // followed by this check; without it, truncated input would pass for a shorter message.
    void check(const Reader& r) {
        if (r.error() == ber::Error::too_deep) fail(Fault::too_deep);
        else if (r.error() != ber::Error::none) fail(Fault::ber);
    }

    // SEQUENCE OF [0] element, at the root (RootElement) or below a parent.
    void collection(Reader r, const Path& parent, bool at_root) {
        // The path is passed down by reference and extended only by contents_element, so siblings
        // in a collection all start from the same parent.
        Element entry;
        while (ok() && r.next(entry)) {
            if (!is_context(entry, 0)) continue;
            Reader inner = r.enter(entry);
            Element e;
            while (ok() && inner.next(e)) element(inner, e, parent, at_root);
            check(inner);
        }
        check(r);
    }

    void element(const Reader& from, const Element& e, const Path& parent, bool at_root) {
        if (e.tag.cls != ber::Class::application) return;
        switch (e.tag.number) {
            // A command has no number of its own in the tree: it applies to the element whose
            // children it stands among.
            case type::command: return command_at(from.enter(e), parent);
            case type::node:
            case type::parameter:
            case type::matrix:
            case type::function: return contents_element(from.enter(e), e.tag.number, parent, false);
            case type::qualified_node:
            case type::qualified_parameter:
            case type::qualified_matrix:
            case type::qualified_function:
                // A qualified path counts from the root, so this form is accepted only in the root
                // collection. Below a parent there would be two competing paths, and the whole
                // message is refused.
                if (!at_root) return fail(Fault::malformed);
                return contents_element(from.enter(e), e.tag.number, parent, true);
            default: return;  // templates and what a later DTD adds: not served
        }
    }

    // The path is that of the enclosing element, and is empty for a command placed directly in the
    // root collection, which then asks for the top of the tree.
    void command_at(Reader r, const Path& path) {
        Element field;
        bool have = false;
        std::int64_t number = 0;
        while (ok() && r.next(field)) {
            if (!is_context(field, 0)) continue;
            Reader v = r.enter(field);
            Element value;
            if (v.next(value) && is_universal(value, ber::universal::integer) && ber::read_integer(value.value, number))
                have = true;
            check(v);
        }
        check(r);
        if (!ok()) return;
        // A command without a readable number faults the message, because there is no default that
        // could be acted on.
        if (!have) return fail(Fault::malformed);
        Request q;
        q.kind = Request::Kind::command;
        q.path = path;
        q.qualified = qualified_;
        q.command = number;
        add(std::move(q));
    }

    // Node, Parameter, Matrix, Function and their qualified forms: the
    // number (or path) first, then contents, children and, for a matrix,
    // connections.
    void contents_element(Reader r, std::uint32_t kind, const Path& parent, bool qualified) {
        Path path;
        Element field;
        // The number or path must be the first field: the children read further down need the
        // finished path as their parent.
        if (!r.next(field) || !is_context(field, 0)) {
            check(r);
            return fail(Fault::malformed);
        }
        {
            Reader v = r.enter(field);
            Element value;
            if (!v.next(value)) {
                check(v);
                return fail(Fault::malformed);
            }
            if (qualified) {
                if (!is_universal(value, ber::universal::relative_oid)) return fail(Fault::malformed);
                // A 32-bit part takes at most 5 bytes at 7 bits each, so an unreadable path longer
                // than 5 bytes per permitted part has too many parts and counts as too deep. A
                // shorter one is broken in itself.
                if (!ber::read_relative_oid(value.value, path))
                    return fail(value.value.size() > 5 * ber::kMaxOidParts ? Fault::too_deep : Fault::malformed);
                if (path.empty()) return fail(Fault::malformed);
            } else {
                std::int64_t number = 0;
                // The upper bound keeps the number within a positive 32-bit integer, so the cast
                // to an unsigned path part loses nothing.
                if (!is_universal(value, ber::universal::integer) || !ber::read_integer(value.value, number) ||
                    number < 0 || number > 0x7FFFFFFF)
                    return fail(Fault::malformed);
                path = parent;
                path.push_back(static_cast<std::uint32_t>(number));
            }
        }
        // Tested for both forms and before the children are read, which also bounds the recursion:
        // with a limit of 8, a ninth nested number ends the decoding.
        if (path.size() > kMaxPath) return fail(Fault::too_deep);
        // The flag stays set while the children are read, so a plain command below a qualified
        // element is marked as qualified too. It is put back afterwards, so the next sibling in
        // the collection does not inherit it.
        const bool saved = qualified_;
        if (qualified) qualified_ = true;
        bool has_command = false;
        std::vector<Connection> connections;
        Request value;
        bool has_value = false;
        while (ok() && r.next(field)) {
            if (is_context(field, 1) && kind_is_parameter(kind)) {
                // The call stands first in the condition so that the field is read even when a
                // value was already found, and a later contents field without a value does not
                // undo the earlier one.
                has_value = parameter_value(r.enter(field), value) || has_value;
            } else if (is_context(field, 2)) {
                Reader c = r.enter(field);
                Element coll;
                while (ok() && c.next(coll)) {
                    if (!is_app(coll, type::element_collection)) continue;
                    // Requests from this index on came out of this collection. Only a command for
                    // this very path counts: for path {1, 2}, a command at {1, 2} suppresses the
                    // connections and value sent with it, while one at {1, 2, 1} does not.
                    const std::size_t before = out_.requests.size();
                    collection(c.enter(coll), path, false);
                    for (std::size_t k = before; k < out_.requests.size(); ++k)
                        if (out_.requests[k].kind == Request::Kind::command && out_.requests[k].path == path)
                            has_command = true;
                }
                check(c);
            } else if (is_context(field, 5) && kind_is_matrix(kind)) {
                read_connections(r.enter(field), connections);
            }
        }
        check(r);
        qualified_ = saved;
        if (!ok()) return;
        // What a consumer sends beside a command is what it knows of the
        // element, not something it asks for.
        if (!connections.empty() && !has_command) {
            Request q;
            q.kind = Request::Kind::connections;
            q.path = path;
            // The member has been restored by now, so the element's own form has to be added to
            // that of its ancestors.
            q.qualified = qualified || qualified_;
            q.connections = std::move(connections);
            add(std::move(q));
        }
        if (has_value && !has_command) {
            value.kind = Request::Kind::set_value;
            value.path = path;
            value.qualified = qualified || qualified_;
            add(std::move(value));
        }
    }

    static bool kind_is_parameter(std::uint32_t k) { return k == type::parameter || k == type::qualified_parameter; }
    static bool kind_is_matrix(std::uint32_t k) { return k == type::matrix || k == type::qualified_matrix; }

    // Whether the contents SET carries a value ([2]), and the value when it
    // is a string or a boolean.
    bool parameter_value(Reader r, Request& q) {
        Element set;
        bool value = false;
        while (ok() && r.next(set)) {
            if (!is_universal(set, ber::universal::set)) continue;
            Reader fields = r.enter(set);
            Element f;
            while (ok() && fields.next(f)) {
                if (!is_context(f, 2)) continue;
                // Set before the type is looked at. An integer value therefore still makes a
                // set_value request, with neither has_text nor has_flag, and the provider answers
                // it with the value in force.
                value = true;
                Reader v = fields.enter(f);
                Element e;
                if (v.next(e)) {
                    if (is_universal(e, ber::universal::utf8_string)) {
                        q.has_text = true;
                        q.text.assign(ber::as_text(e.value));
                    } else if (is_universal(e, ber::universal::boolean)) {
                        q.has_flag = ber::read_boolean(e.value, q.flag);
                    }
                }
                check(v);
            }
            check(fields);
        }
        check(r);
        return value;
    }

    // [5] SEQUENCE OF [0] Connection.
    void read_connections(Reader r, std::vector<Connection>& into) {
        Element seq;
        while (ok() && r.next(seq)) {
            if (!is_universal(seq, ber::universal::sequence)) continue;
            Reader entries = r.enter(seq);
            Element entry;
            while (ok() && entries.next(entry)) {
                if (!is_context(entry, 0)) continue;
                Reader inner = entries.enter(entry);
                Element c;
                while (ok() && inner.next(c))
                    if (is_app(c, type::connection)) connection(inner.enter(c), into);
                check(inner);
            }
            check(entries);
        }
        check(r);
    }

    // Reads one connection and appends it only once all its fields have passed; a fault on the way
    // leaves the list as it was.
    void connection(Reader r, std::vector<Connection>& into) {
        Connection c;
        bool have_target = false;
        Element field;
        while (ok() && r.next(field)) {
            if (field.tag.cls != ber::Class::context) continue;
            Reader v = r.enter(field);
            Element value;
            if (!v.next(value)) {
                // Checked first so that broken BER inside the field is reported as such, and only
                // a field that is really empty counts as malformed.
                check(v);
                if (ok()) fail(Fault::malformed);
                return;
            }
            std::int64_t n = 0;
            switch (field.tag.number) {
                case 0:
                    // The target is kept in 64 bits and not compared with the size of the matrix
                    // here; Provider::connect does that before narrowing it.
                    if (!is_universal(value, ber::universal::integer) || !ber::read_integer(value.value, c.target))
                        return fail(Fault::malformed);
                    have_target = true;
                    break;
                case 1:
                    if (!is_universal(value, ber::universal::relative_oid) ||
                        !ber::read_relative_oid(value.value, c.sources) || c.sources.size() > kMaxSources)
                        return fail(Fault::malformed);
                    break;
                case 2:
                    if (!is_universal(value, ber::universal::integer) || !ber::read_integer(value.value, n))
                        return fail(Fault::malformed);
                    // When the field is absent the operation remains absolute, the default of
                    // Connection.
                    c.operation = static_cast<Operation>(n);
                    break;
                // Only the presence matters, not the value: connect skips such an entry.
                case 3: c.has_disposition = true; break;
                default: break;
            }
        }
        check(r);
        if (!ok()) return;
        if (!have_target) return fail(Fault::malformed);
        if (into.size() >= kMaxRequests) return fail(Fault::too_many);
        into.push_back(std::move(c));
    }

    // The limit is tested before the append, so the list never exceeds 4096 requests; one more
    // faults the message and the others are dropped with it.
    void add(Request q) {
        if (out_.requests.size() >= kMaxRequests) return fail(Fault::too_many);
        out_.requests.push_back(std::move(q));
    }

    Decoded& out_;
    bool qualified_ = false;  // inside a qualified element
};

}  // namespace

Decoded decode(std::span<const std::uint8_t> message) {
    Decoded out;
    Decoder(out).root(message);
    // Requests read before the fault are discarded, so a message cut short is never carried out in
    // part.
    if (out.fault != Fault::none) out.requests.clear();
    return out;
}

void begin_root(ber::Writer& w) {
    w.begin(ber::application(type::root));
    w.begin(ber::application(type::root_element_collection));
}

void end_root(ber::Writer& w) { end_two(w); }

// Both forms put their identity in field 0. For path {1, 2, 1} the qualified form writes all three
// numbers, the other only the last, 1, and relies on the surrounding elements for the rest.
void begin_element(ber::Writer& w, std::uint32_t kind, std::span<const std::uint32_t> path, bool qualified) {
    if (qualified) {
        // Any kind other than node and parameter is written as a matrix, so this must be extended
        // before another kind is passed in.
        const std::uint32_t q = kind == type::node        ? type::qualified_node
                                : kind == type::parameter ? type::qualified_parameter
                                                          : type::qualified_matrix;
        w.begin(ber::application(q));
        w.context_relative_oid(0, path);
    } else {
        w.begin(ber::application(kind));
        w.context_integer(0, path.empty() ? 0 : path.back());
    }
}

void begin_contents(ber::Writer& w) {
    w.begin(ber::context(1));
    w.begin(ber::set());
}

void begin_children(ber::Writer& w) {
    w.begin(ber::context(2));
    w.begin(ber::application(type::element_collection));
}

// Writes a complete collection entry and closes both containers it opens, unlike the begin_
// functions. The connections sequence must already be open on the writer.
void write_connection(ber::Writer& w, int target, int source, Disposition disposition) {
    begin_entry(w);
    w.begin(ber::application(type::connection));
    w.context_integer(0, target);
    // The sources field is a list even for a single source, hence the array of one.
    const std::uint32_t sources[] = {static_cast<std::uint32_t>(source)};
    w.context_relative_oid(1, sources);
    w.context_integer(3, static_cast<std::int64_t>(disposition));
    w.end();
    w.end();
}

}  // namespace emberplus::glow
