#include "display_text.h"

namespace tavro {

namespace {

const std::string_view ELLIPSIS = "…";

} // namespace

std::string display_cut(std::string_view utf8)
{
    std::string head = cut_code_points(utf8, DISPLAY_LENGTH);
    if (head.size() == utf8.size()) {
        return head;
    }
    return cut_code_points(head, DISPLAY_LENGTH - 1) + std::string(ELLIPSIS);
}

std::string shown(const Value &v)
{
    return display_cut(render_cut(v, DISPLAY_LENGTH + 1));
}

std::string shown(const Value *v)
{
    return v == nullptr ? std::string("None") : shown(*v);
}

} // namespace tavro
