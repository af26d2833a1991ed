// Keeps the views library non-empty while a build carries no screen yet.
namespace orvanta_views_anchor { int anchor = 0; }
