// brelvo-check-3mf: reads a 3MF file with Debian's lib3mf and prints what a
// slicer would see of it as one JSON object on standard output — every mesh
// object with its name, vertex and triangle counts and whether it is closed
// and consistently oriented, and the display colours of every base
// material in order. The desktop end-to-end tests check the studio's
// exports with it. Exit status 0 when the file reads, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "Model/COM/NMR_DLLInterfaces.h"

#if BRELVO_ADDRESS_SANITIZER
// Debian's lib3mf leaves a few buffers of its libzip reader unfreed.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook for its suppression list and drops leaks whose allocation stack
  // has a frame matching the pattern after "leak:".
  return "leak:libzip.so\n";
}
#endif

namespace {

using namespace NMR;

struct MeshSummary {
  std::string name;
  DWORD vertices = 0;
  DWORD triangles = 0;
  bool manifold = false;
};

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Asks twice: the first call, without a buffer, yields the length, the second fills a buffer with
// one extra byte for the terminating zero. An unnamed object and a failed call both give an empty
// string.
std::string object_name(PLib3MFModelResource* object) {
  ULONG needed = 0;
  if (lib3mf_object_getnameutf8(object, nullptr, 0, &needed) != 0 || needed == 0) return {};
  std::vector<char> buffer(needed + 1, '\0');
  if (lib3mf_object_getnameutf8(object, buffer.data(), needed + 1, &needed) != 0) return {};
  return std::string(buffer.data());
}

MeshSummary summarise_mesh(PLib3MFModelResource* mesh) {
  MeshSummary summary;
  summary.name = object_name(mesh);
  lib3mf_meshobject_getvertexcount(mesh, &summary.vertices);
  lib3mf_meshobject_gettrianglecount(mesh, &summary.triangles);
  // The library answers through its own BOOL type, so the result lands in a local first and is
  // then converted to the bool field.
  BOOL manifold = false;
  lib3mf_meshobject_ismanifoldandoriented(mesh, &manifold);
  summary.manifold = manifold;
  return summary;
}

std::vector<MeshSummary> read_meshes(PLib3MFModel* model) {
  std::vector<MeshSummary> meshes;
  PLib3MFModelResourceIterator* iterator = nullptr;
  if (lib3mf_model_getmeshobjects(model, &iterator) != 0) return meshes;
  BOOL more = false;
  // The iterator starts before the first item, so it has to move before each getcurrent. An error
  // ends the loop just as the end of the list does.
  while (lib3mf_resourceiterator_movenext(iterator, &more) == 0 && more) {
    PLib3MFModelResource* mesh = nullptr;
    lib3mf_resourceiterator_getcurrent(iterator, &mesh);
    meshes.push_back(summarise_mesh(mesh));
    // The summary holds its own copies of the name and counts, so the mesh handle can be given
    // back before the next step.
    lib3mf_release(mesh);
  }
  lib3mf_release(iterator);
  return meshes;
}

// Flattens the colours of all base material groups into one list, in iterator order and then index
// order; where one group ends and the next begins is not kept.
std::vector<std::string> read_colours(PLib3MFModel* model) {
  std::vector<std::string> colours;
  PLib3MFModelResourceIterator* iterator = nullptr;
  if (lib3mf_model_getbasematerials(model, &iterator) != 0) return colours;
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(iterator, &more) == 0 && more) {
    PLib3MFModelResource* group = nullptr;
    lib3mf_resourceiterator_getcurrent(iterator, &group);
    DWORD count = 0;
    lib3mf_basematerial_getcount(group, &count);
    for (DWORD i = 0; i < count; ++i) {
      BYTE r = 0, g = 0, b = 0, a = 0;
      lib3mf_basematerial_getdisplaycolor(group, i, &r, &g, &b, &a);
      // Seven characters and the terminating zero fill the buffer exactly: 255, 128, 0 gives
      // "#ff8000". Alpha is fetched because the call returns it, but it is not printed.
      char text[8];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
      colours.push_back(text);
    }
    lib3mf_release(group);
  }
  lib3mf_release(iterator);
  return colours;
}

// Builds the whole object before writing it in one call. A model with no meshes or materials still
// prints both keys, each with an empty array.
void print_summary(const std::vector<MeshSummary>& meshes,
                   const std::vector<std::string>& colours) {
  std::string out = "{\"meshes\":[";
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    const MeshSummary& m = meshes[i];
    if (i > 0) out += ',';
    out += "{\"name\":" + json_string(m.name) + ",\"vertices\":" + std::to_string(m.vertices) +
           ",\"triangles\":" + std::to_string(m.triangles) +
           ",\"manifold\":" + (m.manifold ? "true" : "false") + "}";
  }
  out += "],\"colours\":[";
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(colours[i]);
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: brelvo-check-3mf FILE.3mf\n", stderr);
    return 2;
  }
  PLib3MFModel* model = nullptr;
  if (lib3mf_createmodel(&model) != 0) return 1;
  PLib3MFModelReader* reader = nullptr;
  // Stays 1 until the summary has been printed, so a missing reader and an unreadable file both
  // end as failure. Wrong usage returns 2 above.
  int status = 1;
  if (lib3mf_model_queryreader(model, "3mf", &reader) == 0) {
    if (lib3mf_reader_readfromfileutf8(reader, argv[1]) == 0) {
      print_summary(read_meshes(model), read_colours(model));
      status = 0;
    } else {
      // Goes to standard error, so standard output carries nothing but the JSON object.
      std::fprintf(stderr, "brelvo-check-3mf: lib3mf cannot read %s\n", argv[1]);
    }
    // Released on both the success and the failure path, and before the model it was obtained
    // from.
    lib3mf_release(reader);
  }
  lib3mf_release(model);
  return status;
}
