/*
 * Answers a consumer's requests against a small fixed tree and reports later changes to what it
 * has subscribed to. Received bytes go through the S101 reader, which calls back with whole
 * messages; these are decoded and each request is handled in order, its answer appended to the
 * output buffer. Reading an element's directory also subscribes to it, and the change methods
 * consult those subscriptions before they write. The device and output pointers are set only while
 * receive runs, so the change methods take both as arguments.
 */
#include "net/emberplus/provider.h"

#include <string>

namespace emberplus {

namespace {

using glow::Path;
namespace type = glow::type;

// ---- The tree ----------------------------------------------------------------------

constexpr std::uint32_t kRootNode = 1;
// Numbers need to be unique only among siblings, so the groups below start again at 1. Path {1, 2,
// 1, 2, 7} reads as root, router, labels, source labels, source 7.
constexpr std::uint32_t kIdentity = 1, kRouter = 2;
constexpr std::uint32_t kProduct = 1, kVersion = 2, kLink = 3;
constexpr std::uint32_t kLabels = 1;
constexpr std::uint32_t kTargetLabels = 1, kSourceLabels = 2;

// A new element needs a value here, a branch in resolve, its type in kind_at unless it is a node,
// and cases in the switches of subscribe, command and set_value as far as it takes part in them.
enum class Where {
    none,
    top,  // the root of the tree, above the root node
    root,
    identity,
    product,
    version,
    link,
    router,
    labels,
    target_labels,
    source_labels,
    target_label,
    source_label,
};

struct Place {
    Where where = Where::none;
    int index = 0;  // the signal of a label
};

// Walks the path level by level and yields none for anything outside the tree, including a path
// that runs on below a leaf. The empty path is the top. With the result known, callers may use
// index without a further range check.
Place resolve(const Path& p) {
    const std::size_t n = p.size();
    if (n == 0) return {Where::top};
    if (p[0] != kRootNode) return {};
    if (n == 1) return {Where::root};
    if (p[1] == kIdentity) {
        if (n == 2) return {Where::identity};
        if (n == 3 && p[2] == kProduct) return {Where::product};
        if (n == 3 && p[2] == kVersion) return {Where::version};
        if (n == 3 && p[2] == kLink) return {Where::link};
        return {};
    }
    if (p[1] != kRouter) return {};
    if (n == 2) return {Where::router};
    if (p[2] != kLabels) return {};
    if (n == 3) return {Where::labels};
    const bool targets = p[3] == kTargetLabels;
    if (!targets && p[3] != kSourceLabels) return {};
    if (n == 4) return {targets ? Where::target_labels : Where::source_labels};
    // The comparison is unsigned and comes before the cast, so a huge number cannot turn into a
    // negative index. With 256 targets, {1, 2, 1, 1, 255} is the last target label and {1, 2, 1,
    // 1, 256} resolves to none.
    const int limit = targets ? kTargets : kSources;
    if (n == 5 && p[4] < static_cast<std::uint32_t>(limit))
        return {targets ? Where::target_label : Where::source_label, static_cast<int>(p[4])};
    return {};
}

// The Glow type of the element at a path of the tree.
std::uint32_t kind_at(const Path& p) {
    // A path that resolves to none also comes out as a node, so a caller to whom that matters has
    // to check the place itself.
    switch (resolve(p).where) {
        case Where::product:
        case Where::version:
        case Where::link:
        case Where::target_label:
        case Where::source_label: return type::parameter;
        case Where::router: return type::matrix;
        default: return type::node;
    }
}

// These must agree with resolve, since the type written for an element is looked up from its path.
const Path kRootPath{kRootNode};
const Path kIdentityPath{kRootNode, kIdentity};
const Path kRouterPath{kRootNode, kRouter};
const Path kLabelsPath{kRootNode, kRouter, kLabels};
const Path kTargetLabelsPath{kRootNode, kRouter, kLabels, kTargetLabels};
const Path kSourceLabelsPath{kRootNode, kRouter, kLabels, kSourceLabels};
const Path kLinkPath{kRootNode, kIdentity, kLink};

// An element at the root of a message, by its whole path, open on the writer.
class Qualified {
public:
    // Opens two containers, the collection entry and the element, taking the type from the path so
    // the two cannot disagree.
    Qualified(ber::Writer& w, const Path& path) : w_(w) {
        glow::begin_entry(w);
        glow::begin_element(w, kind_at(path), path, true);
    }
    // Closes those same two. Anything opened inside must be closed by then, and the object must go
    // out of scope before the root is ended or the next element begun, which is why many uses sit
    // in a block of their own.
    ~Qualified() {
        w_.end();
        w_.end();
    }
    Qualified(const Qualified&) = delete;
    Qualified& operator=(const Qualified&) = delete;

private:
    ber::Writer& w_;
};

Path below(const Path& parent, std::uint32_t number) {
    Path p = parent;
    p.push_back(number);
    return p;
}

// ---- Contents ---------------------------------------------------------------------

void node_contents(ber::Writer& w, std::string_view identifier, std::string_view description) {
    glow::begin_contents(w);
    w.context_utf8(0, identifier);
    // An empty description is left out rather than sent as an empty string.
    if (!description.empty()) w.context_utf8(1, description);
    glow::end_two(w);
}

// Goes inside an open contents set. For a string parameter it writes access 1 and type 3, for a
// boolean 1 and 4.
void read_only(ber::Writer& w, glow::ParameterType t) {
    w.context_integer(5, static_cast<std::int64_t>(glow::Access::read));
    w.context_integer(13, static_cast<std::int64_t>(t));
}

void string_parameter(ber::Writer& w, std::string_view identifier, std::string_view description,
                      std::string_view value) {
    glow::begin_contents(w);
    w.context_utf8(0, identifier);
    if (!description.empty()) w.context_utf8(1, description);
    w.context_utf8(2, value);
    read_only(w, glow::ParameterType::string);
    glow::end_two(w);
}

// The value alone, for a consumer that already has the rest of the contents from an earlier
// directory.
void string_value(ber::Writer& w, std::string_view value) {
    glow::begin_contents(w);
    w.context_utf8(2, value);
    glow::end_two(w);
}

// With full set, the name, access and type go along, as in a directory answer; without it only the
// state, as in a change report.
void link_parameter(ber::Writer& w, bool up, bool full) {
    glow::begin_contents(w);
    if (full) {
        w.context_utf8(0, "link");
        w.context_utf8(1, "Link to the frame");
    }
    w.context_boolean(2, up);
    if (full) read_only(w, glow::ParameterType::boolean);
    glow::end_two(w);
}

// Writes nothing for a number other than these three, so callers pass only numbers from the
// identity node.
void identity_parameter(ber::Writer& w, std::uint32_t number, const Device& d) {
    if (number == kProduct) string_parameter(w, "product", "Product", d.product());
    if (number == kVersion) string_parameter(w, "version", "Version", d.version());
    if (number == kLink) link_parameter(w, d.link_up(), true);
}

void matrix_contents(ber::Writer& w) {
    glow::begin_contents(w);
    w.context_utf8(0, "router");
    w.context_utf8(1, "Routing frame");
    w.context_integer(2, 0);  // oneToN
    w.context_integer(3, 0);  // linear
    w.context_integer(4, kTargets);
    w.context_integer(5, kSources);
    // Four containers are opened from here on, and two pairs of ends close them: the label with
    // its entry, then the sequence with its field. The last pair closes the contents set.
    w.begin(ber::context(10));
    w.begin(ber::sequence());
    glow::begin_entry(w);
    w.begin(ber::application(type::label));
    // Carries the path {1, 2, 1}, which leads a consumer from the matrix to the node that holds
    // the names of its signals.
    w.context_relative_oid(0, kLabelsPath);
    w.context_utf8(1, "Labels");
    w.end();
    w.end();
    glow::end_two(w);
    glow::end_two(w);
}

std::string label_identifier(bool targets, int n) { return (targets ? "target-" : "source-") + std::to_string(n); }

glow::Disposition disposition_of(const Device& d, int target) {
    return d.locked(target) ? glow::Disposition::locked : glow::Disposition::tally;
}

// Follows the contents inside a matrix element and is closed with end_two.
void begin_connections(ber::Writer& w) {
    w.begin(ber::context(5));
    w.begin(ber::sequence());
}

}  // namespace

// ---- Reading --------------------------------------------------------------------------

void Provider::receive(std::span<const std::uint8_t> bytes, Device& device, Bytes& out) {
    // The reader calls on_s101 from within feed, and everything reached from there uses these two
    // pointers. They are cleared afterwards, so handlers must not be called from outside receive.
    device_ = &device;
    out_ = &out;
    reader_.feed(bytes, *this);
    device_ = nullptr;
    out_ = nullptr;
}

void Provider::on_s101(s101::Event event, std::span<const std::uint8_t> message) {
    switch (event) {
        case s101::Event::keep_alive_request:
            ++counters_.keep_alives;
            s101::append_keep_alive_response(*out_);
            return;
        case s101::Event::keep_alive_response: return;
        case s101::Event::bad_crc:
        case s101::Event::bad_frame:
        case s101::Event::broken_message: ++counters_.dropped; return;
        // An overlong frame or message, unlike a damaged one, also raises close_ besides being
        // counted as dropped.
        case s101::Event::frame_too_long:
        case s101::Event::message_too_long:
            ++counters_.dropped;
            close_ = true;
            return;
        case s101::Event::message: break;
    }
    // Counted before decoding, so a message with a Glow fault shows up both here and among the
    // dropped.
    ++counters_.messages;
    const glow::Decoded decoded = glow::decode(message);
    if (decoded.fault != glow::Fault::none) {
        ++counters_.dropped;
        return;
    }
    for (const glow::Request& r : decoded.requests) handle(r);
}

void Provider::handle(const glow::Request& request) {
    switch (request.kind) {
        case glow::Request::Kind::command: return command(request);
        case glow::Request::Kind::connections: return connect(request);
        case glow::Request::Kind::set_value: return set_value(request);
    }
}

// For answers given during receive only, since it needs out_. The change methods append to the
// buffer they are handed instead.
void Provider::send(ber::Writer& w) { s101::append_message(*out_, w.bytes()); }

void Provider::subscribe(const Path& path, bool on) {
    const Place place = resolve(path);
    switch (place.where) {
        // The link state is the only part of the identity that is reported when it changes, so the
        // node and the parameter share one flag: unsubscribing from either ends the reports.
        case Where::identity:
        case Where::link: link_ = on; break;
        case Where::router: matrix_ = on; break;
        // Subscriptions are held per label, so the node sets or clears them all at once.
        // Unsubscribing from the node thus also ends those made on single labels.
        case Where::target_labels: on ? target_labels_.set() : target_labels_.reset(); break;
        case Where::source_labels: on ? source_labels_.set() : source_labels_.reset(); break;
        case Where::target_label: target_labels_[static_cast<std::size_t>(place.index)] = on; break;
        case Where::source_label: source_labels_[static_cast<std::size_t>(place.index)] = on; break;
        default: break;  // what never changes needs no subscription
    }
}

// An unknown path is ignored without an answer. For a known one the command decides: subscribing
// only changes flags, and get_directory alone writes a message.
void Provider::command(const glow::Request& request) {
    const Place place = resolve(request.path);
    if (place.where == Where::none) {
        ++counters_.ignored;
        return;
    }
    if (request.command == glow::command::subscribe || request.command == glow::command::unsubscribe) {
        ++counters_.requests;
        subscribe(request.path, request.command == glow::command::subscribe);
        return;
    }
    if (request.command != glow::command::get_directory) {
        ++counters_.ignored;
        return;
    }
    ++counters_.requests;
    // A directory request counts as a subscription too, so a consumer that never sends subscribe
    // still gets changes of what it has read.
    subscribe(request.path, true);
    const Device& d = *device_;
    ber::Writer w;
    glow::begin_root(w);
    // Each child of the element asked for goes by its path, as a root
    // element of its own; an element without children goes itself.
    switch (place.where) {
        // The root node is written in the plain form, by its number 1, which Qualified does not
        // do; hence the two ends by hand.
        case Where::top:
            glow::begin_entry(w);
            glow::begin_element(w, type::node, kRootPath, false);
            node_contents(w, "tmrterm", d.description());
            w.end();
            w.end();
            break;
        case Where::root: {
            {
                // The inner block closes the identity element before the router is opened;
                // otherwise the second would be nested in the first.
                Qualified e(w, kIdentityPath);
                node_contents(w, "identity", "The terminal");
            }
            Qualified e(w, kRouterPath);
            matrix_contents(w);
            break;
        }
        case Where::identity:
            // Each pass has its own Qualified, closed at the end of the pass, so the three
            // parameters become siblings.
            for (std::uint32_t n : {kProduct, kVersion, kLink}) {
                Qualified e(w, below(kIdentityPath, n));
                identity_parameter(w, n, d);
            }
            break;
        case Where::product:
        case Where::version:
        case Where::link: {
            Qualified e(w, request.path);
            identity_parameter(w, request.path.back(), d);
            break;
        }
        case Where::router: {
            {
                Qualified e(w, kRouterPath);
                matrix_contents(w);
                begin_connections(w);
                // The full routing goes out with the matrix, one connection per target, so a
                // consumer starts from complete state and connections_changed can then send only
                // what differs.
                for (int t = 0; t < kTargets; ++t)
                    glow::write_connection(w, t, d.routed_source(t), disposition_of(d, t));
                glow::end_two(w);
            }
            Qualified e(w, kLabelsPath);
            node_contents(w, "labels", "Labels of the signals");
            break;
        }
        case Where::labels: {
            {
                Qualified e(w, kTargetLabelsPath);
                node_contents(w, "targets", "Target labels");
            }
            Qualified e(w, kSourceLabelsPath);
            node_contents(w, "sources", "Source labels");
            break;
        }
        case Where::target_labels:
        case Where::source_labels: {
            const bool targets = place.where == Where::target_labels;
            // All labels of the side go into one message, in ascending order, each with its full
            // contents.
            for (int n = 0; n < (targets ? kTargets : kSources); ++n) {
                Qualified e(w, below(targets ? kTargetLabelsPath : kSourceLabelsPath, static_cast<std::uint32_t>(n)));
                string_parameter(w, label_identifier(targets, n), "", targets ? d.target_label(n) : d.source_label(n));
            }
            break;
        }
        case Where::target_label:
        case Where::source_label: {
            const bool targets = place.where == Where::target_label;
            Qualified e(w, request.path);
            string_parameter(w, label_identifier(targets, place.index), "",
                             targets ? d.target_label(place.index) : d.source_label(place.index));
            break;
        }
        case Where::none: break;
    }
    glow::end_root(w);
    send(w);
}

// Each target gets one answer: pending with the source asked for when the
// take is queued, locked with the route it has when another client holds
// it, the route it has for any other refusal.
void Provider::connect(const glow::Request& request) {
    // Only the router takes connections; a matrix at any other path is ignored without an answer.
    if (resolve(request.path).where != Where::router) {
        ++counters_.ignored;
        return;
    }
    ++counters_.requests;
    ber::Writer w;
    glow::begin_root(w);
    {
        // One matrix element holds the answers to all the connections of the request, so they
        // leave together in one message.
        Qualified e(w, kRouterPath);
        begin_connections(w);
        for (const glow::Connection& c : request.connections) {
            if (c.has_disposition) continue;  // a report of ours coming back
            // Tested on the 64-bit number before the narrowing below. There is no route to report
            // for such a target, so it is counted as refused and gets no entry in the answer.
            if (c.target < 0 || c.target >= kTargets) {
                ++counters_.refused;
                continue;
            }
            const int target = static_cast<int>(c.target);
            // The size is tested first, so sources[0] is read only when it exists. With 256
            // sources, {255} passes while {}, {256} and {1, 2} are refused.
            const bool one_source = c.sources.size() == 1 && c.sources[0] < static_cast<std::uint32_t>(kSources);
            TakeAnswer answer = TakeAnswer::refused;
            // A disconnect never reaches the device: it stays refused, and the consumer is told
            // the route that still stands.
            if (one_source && c.operation != glow::Operation::disconnect)
                answer = device_->take(target, static_cast<int>(c.sources[0]));
            // Queued can only come from the call above, so there is exactly one source here. The
            // entry says pending because the take has not been confirmed; the consumer's view is
            // settled by a later report of the route.
            if (answer == TakeAnswer::queued) {
                ++counters_.takes;
                glow::write_connection(w, target, static_cast<int>(c.sources[0]), glow::Disposition::pending);
            } else {
                ++counters_.refused;
                // Sending the present route back undoes what the consumer may already show. The
                // lock is looked up again for other refusals, so a disconnect on a locked target
                // is still marked as locked.
                glow::write_connection(w, target, device_->routed_source(target),
                                       answer == TakeAnswer::locked ? glow::Disposition::locked
                                                                    : disposition_of(*device_, target));
            }
        }
        glow::end_two(w);
    }
    glow::end_root(w);
    send(w);
}

// Every parameter here is read-only: the answer is the value it has. A
// value the parameter already has needs no answer: consumers send their
// copy of a subtree along with other requests.
void Provider::set_value(const glow::Request& request) {
    const Place place = resolve(request.path);
    const Device& d = *device_;
    std::string now;
    bool is_text = true;
    switch (place.where) {
        case Where::product: now = d.product(); break;
        case Where::version: now = d.version(); break;
        case Where::target_label: now = d.target_label(place.index); break;
        case Where::source_label: now = d.source_label(place.index); break;
        case Where::link: is_text = false; break;
        default: break;
    }
    // A value of another type sets neither flag, so it never matches and is answered. For a label
    // "CAM 1", the text "CAM 1" ends here, while "CAM 2" gets "CAM 1" back.
    if ((is_text && request.has_text && request.text == now) ||
        (!is_text && request.has_flag && request.flag == d.link_up()))
        return;
    ber::Writer w;
    glow::begin_root(w);
    {
        Qualified e(w, request.path);
        switch (place.where) {
            case Where::product: string_value(w, d.product()); break;
            case Where::version: string_value(w, d.version()); break;
            case Where::link: link_parameter(w, d.link_up(), false); break;
            case Where::target_label: string_value(w, d.target_label(place.index)); break;
            case Where::source_label: string_value(w, d.source_label(place.index)); break;
            // The path is no parameter of this tree. The return leaves before the send, so the
            // element begun on the local writer is discarded and nothing reaches the consumer.
            default: ++counters_.ignored; return;
        }
    }
    // Reached only for a real parameter asked to take a different value, and counted as refused
    // because nothing was changed.
    ++counters_.refused;
    glow::end_root(w);
    send(w);
}

// ---- Changes ----------------------------------------------------------------------------

void Provider::connections_changed(std::span<const std::uint8_t> targets, const Device& d, Bytes& out) {
    // Leaves before anything is written when the matrix has no subscription or nothing changed, so
    // no empty message is sent.
    if (!matrix_ || targets.empty()) return;
    ber::Writer w;
    glow::begin_root(w);
    {
        Qualified e(w, kRouterPath);
        begin_connections(w);
        // The route is read from the device now, so it must already hold the new state when this
        // is called. A changed lock is reported the same way, through the disposition.
        for (std::uint8_t t : targets) glow::write_connection(w, t, d.routed_source(t), disposition_of(d, t));
        glow::end_two(w);
    }
    glow::end_root(w);
    s101::append_message(out, w.bytes());
}

// Reports one target whether or not the matrix is subscribed to, which sets it apart from
// connections_changed. A target out of range writes nothing.
void Provider::send_actual(int target, const Device& d, Bytes& out) {
    if (target < 0 || target >= kTargets) return;
    ber::Writer w;
    glow::begin_root(w);
    {
        Qualified e(w, kRouterPath);
        begin_connections(w);
        glow::write_connection(w, target, d.routed_source(target), disposition_of(d, target));
        glow::end_two(w);
    }
    glow::end_root(w);
    s101::append_message(out, w.bytes());
}

void Provider::labels_changed(Side side, std::span<const std::uint8_t> channels, const Device& d, Bytes& out) {
    const bool targets = side == Side::targets;
    const auto& wanted = targets ? target_labels_ : source_labels_;
    // A first pass over the channels decides whether there is anything to send; opening the root
    // straight away would produce a message without elements.
    bool any = false;
    for (std::uint8_t c : channels) any = any || wanted[c];
    if (!any) return;
    const Path& path = targets ? kTargetLabelsPath : kSourceLabelsPath;
    ber::Writer w;
    glow::begin_root(w);
    for (std::uint8_t c : channels) {
        // Only labels with a subscription of their own flag are sent: if 3 and 4 change and only 4
        // is subscribed to, the message holds 4 alone.
        if (!wanted[c]) continue;
        Qualified e(w, below(path, c));
        string_value(w, targets ? d.target_label(c) : d.source_label(c));
    }
    glow::end_root(w);
    s101::append_message(out, w.bytes());
}

// Sends the bare state under the path {1, 1, 3}, provided that the identity node or the link
// parameter was subscribed to.
void Provider::link_changed(const Device& d, Bytes& out) {
    if (!link_) return;
    ber::Writer w;
    glow::begin_root(w);
    {
        Qualified e(w, kLinkPath);
        link_parameter(w, d.link_up(), false);
    }
    glow::end_root(w);
    s101::append_message(out, w.bytes());
}

}  // namespace emberplus
