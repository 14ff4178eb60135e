#pragma once
// The answer of a question that may also be left unanswered: Cancel,
// Escape and the window's close box answer Cancel, and the caller then
// changes nothing.
enum class TAnswer { Yes, No, Cancel };
