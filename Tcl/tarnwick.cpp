// Package entry points: Tcl's load and unload find these from the library's
// base name. Init gives an interpreter its handle table, the ::tarnwick
// namespace with its fourteen commands, the ensemble and the package.
#include <tcl.h>

#include "command_table.h"
#include "handle_registry.h"
#include "tarnwick.h"

#if defined(_WIN32)
#define TARNWICK_TCL_ENTRY extern "C" __declspec(dllexport) int
#else
#define TARNWICK_TCL_ENTRY extern "C" __attribute__((visibility("default"))) int
#endif

namespace {

constexpr const char *kNamespace = "::tarnwick";
constexpr const char *kPackageName = "tarnwick";
constexpr const char *kPackageVersion = "1.0";

Tcl_Config kConfiguration[] = {
    {"pkgname", "tarnwick"},
    {"version", "1.0"},
    {"copyright", "Copyright (c) 2026 the tarnwick developers"},
    {nullptr, nullptr},
};

// A second load into the same interpreter keeps the registry it already has,
// and with it the open handles and the numbering.
HandleRegistry *registryOf(Tcl_Interp *interp)
{
    if (void *existing = Tcl_GetAssocData(interp, kRegistryAssocKey, nullptr))
        return static_cast<HandleRegistry *>(existing);
    HandleRegistry *registry = HandleRegistry_New();
    Tcl_SetAssocData(interp, kRegistryAssocKey, HandleRegistry_Delete, registry);
    return registry;
}

Tcl_Namespace *packageNamespace(Tcl_Interp *interp)
{
    if (Tcl_Namespace *existing = Tcl_FindNamespace(interp, kNamespace, nullptr, 0))
        return existing;
    return Tcl_CreateNamespace(interp, kNamespace, nullptr, nullptr);
}

// Creates and exports every command and fills the mapping dictionary.
int createCommands(Tcl_Interp *interp, Tcl_Namespace *ns, HandleRegistry *registry, Tcl_Obj *mapping)
{
    for (std::size_t row = 0; row < kCommandCount; ++row) {
        const char *name = kCommands[row].name;
        Tcl_Obj *fullName = Tcl_ObjPrintf("%s::%s", kNamespace, name);
        Tcl_IncrRefCount(fullName);
        Tcl_CreateObjCommand(interp, Tcl_GetString(fullName), kCommandEntries[row], registry, nullptr);
        int status = Tcl_Export(interp, ns, name, 0);
        if (status == TCL_OK)
            status = Tcl_DictObjPut(interp, mapping, Tcl_NewStringObj(name, -1), fullName);
        Tcl_DecrRefCount(fullName);
        if (status != TCL_OK)
            return TCL_ERROR;
    }
    return TCL_OK;
}

int createEnsemble(Tcl_Interp *interp, Tcl_Namespace *ns, Tcl_Obj *mapping)
{
    Tcl_Command ensemble = Tcl_CreateEnsemble(interp, kNamespace, ns, TCL_ENSEMBLE_PREFIX);
    return Tcl_SetEnsembleMappingDict(interp, ensemble, mapping);
}

} // namespace

TARNWICK_TCL_ENTRY Tarnwick_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.6", 0) == nullptr)
        return TCL_ERROR;
    HandleRegistry *registry = registryOf(interp);
    Init_libMPSSE();
    Tcl_Namespace *ns = packageNamespace(interp);
    Tcl_Obj *mapping = Tcl_NewDictObj();
    Tcl_IncrRefCount(mapping);
    if (createCommands(interp, ns, registry, mapping) != TCL_OK || createEnsemble(interp, ns, mapping) != TCL_OK) {
        Tcl_DecrRefCount(mapping);
        Tcl_DeleteNamespace(ns);
        return TCL_ERROR;
    }
    Tcl_DecrRefCount(mapping);
    Tcl_RegisterConfig(interp, kPackageName, kConfiguration, "iso8859-1");
    Tcl_PkgProvideEx(interp, kPackageName, kPackageVersion, nullptr);
    return TCL_OK;
}

// The package opens devices on behalf of whoever calls it; a safe
// interpreter must not reach hardware, so both safe entries refuse.
TARNWICK_TCL_ENTRY Tarnwick_SafeInit(Tcl_Interp *) { return TCL_ERROR; }

// Gives back the driver reference Init took, and removes the namespace (its
// commands, the ensemble) and the handle table, so that no command outlives
// the code it points to. Open channels stay open, as at interpreter deletion.
TARNWICK_TCL_ENTRY Tarnwick_Unload(Tcl_Interp *interp, int)
{
    Cleanup_libMPSSE();
    if (Tcl_Namespace *ns = Tcl_FindNamespace(interp, kNamespace, nullptr, 0))
        Tcl_DeleteNamespace(ns);
    Tcl_DeleteAssocData(interp, kRegistryAssocKey);
    return TCL_OK;
}

TARNWICK_TCL_ENTRY Tarnwick_SafeUnload(Tcl_Interp *, int) { return TCL_ERROR; }
