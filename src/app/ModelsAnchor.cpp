// Keeps the models library non-empty while a build carries no model yet.
namespace orvanta_models_anchor { int anchor = 0; }
