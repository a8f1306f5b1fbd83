/*
 * Turns a scene and its log into JSON values. SceneJson walks the nodes first, and a Writer
 * collects the meshes, lights and cameras they lead to; the materials then collect the pictures,
 * and the collected lists are written last. The order matters, because a list written before the
 * walk that fills it would come out short. Objects refer to list entries by index, and to
 * materials and parent nodes by name. Small helpers above the Writer convert numbers, text,
 * variants and arrays, with null or empty forms for what is absent.
 */
#include "host/json.h"

#include <zlib.h>

#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/objects.h"
#include "host/picture.h"
#include "import/limits.h"
#include "runtime/var.h"
#include "runtime/varcontainer.h"
#include "runtime/utf8text.h"
#include "runtime/varform.h"

namespace scenovar {

using nlohmann::json;

namespace {

// Non-finite numbers have no JSON form: they are written as strings.
json Num(double v) {
  // Left as numbers, these would be dumped by the JSON library as null, and the three cases could
  // not be told apart.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

// Widening is exact, so a float prints with its own digits: 0.1f comes out as 0.10000000149011612.
json Num(float v) { return Num(static_cast<double>(v)); }

json Point(const POINT3D& p) { return json::array({Num(p.x), Num(p.y), Num(p.z)}); }

json Name(const zq_STRING& s) { return ToUtf8(s.GetBuffer()); }

// Sixteen numbers in one flat array, row after row: m[r][c] lands at index r * 4 + c, so m[3][0]
// is number 12. A null matrix gives null.
json Matrix(const MATRIX3D* m) {
  if (m == nullptr) return nullptr;
  json a = json::array();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) a.push_back(Num(m->m[r][c]));
  }
  return a;
}

// A variant's UTF-8 text made valid: a sequence that decodes to no character becomes U+FFFD.
json Utf8Text(const char* text) {
  // The library throws when it dumps a string that is not valid UTF-8, so the text is decoded and
  // encoded again. The loop relies on UTF8ToWideChar moving p forward by at least one byte on each
  // call. Null text becomes an empty string.
  std::wstring wide;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0;) {
    int c = 0;
    p += UTF8ToWideChar(p, c);
    wide.push_back(static_cast<wchar_t>(c));
  }
  return ToUtf8(wide);
}

// Two lower-case digits a byte, high half first: 0x3f becomes "3f". The count is widened before it
// is doubled so that the size to reserve cannot wrap at 32 bits.
json Hex(const uint8_t* bytes, uint32_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size_t{n} * 2);
  for (uint32_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Declared ahead because Entries and Value call each other for nested containers.
json Value(const zq_var& v, int depth);

// The entries of a container object by key; an integer key is written "#<n>", as its text
// form reads back, so that no two keys meet.
json Entries(zq_varObject* object, int depth) {
  json j = json::object();
  for (int i = 0; object != nullptr && i < object->size(); ++i) {
    json key = Utf8Text(object->KeyAt(i, nullptr));
    const zq_var* value = object->ValueAt(i);
    // A null object gives {}, and a key without a value gives null. The depth grows by one here
    // and for array items, which is what lets Value stop.
    j[key.get<std::string>()] = value != nullptr ? Value(*value, depth + 1) : json(nullptr);
  }
  return j;
}

// A value as {"type", "value"}: what the file carried, kind and all. Containers nest as
// deep as the runtime reads them from a file; a deeper one (or one that holds itself, which
// the public interface allows) is written as its type with a null value.
json Value(const zq_var& v, int depth) {
  json j;
  j["type"] = v.type_name();
  // Naming the key creates it as null, so a case that leaves out alone still writes "value": null.
  json& out = j["value"];
  switch (v.code()) {
    case ZQ_VAR_INT:
    case ZQ_VAR_INT64: {
      // Both integer kinds are read into the wider type; "type" still tells them apart.
      long long n = 0;
      v.copy_to(n);
      out = n;
      break;
    }
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE: out = Num(v.as_double()); break;
    case ZQ_VAR_BOOL: out = v.as_bool(); break;
    case ZQ_VAR_STRING: out = Utf8Text(v.c_str()); break;
    case ZQ_VAR_BLOB: {
      std::vector<uint8_t> bytes(v.length());
      v.copy_to(bytes.data(), static_cast<int>(bytes.size()));
      out = Hex(bytes.data(), static_cast<uint32_t>(bytes.size()));
      break;
    }
    case ZQ_VAR_POINT2D: {
      POINT2D p;
      v.copy_to(p);
      out = json::array({Num(p.x), Num(p.y)});
      break;
    }
    case ZQ_VAR_POINT3D: {
      POINT3D p;
      v.copy_to(p);
      out = Point(p);
      break;
    }
    case ZQ_VAR_POINT4D: {
      POINT4D p;
      v.copy_to(p);
      out = json::array({Num(p.x), Num(p.y), Num(p.z), Num(p.w)});
      break;
    }
    case ZQ_VAR_MATRIX3D: {
      MATRIX3D m;
      v.copy_to(m);
      out = Matrix(&m);
      break;
    }
    case ZQ_VAR_GUID: {
      zq_GUID g;
      v.copy_to(g);
      char text[40];
      g.ToStr(text);
      out = text;
      break;
    }
    case ZQ_VAR_OBJECT: {
      zq_varObject* o = nullptr;
      // With a limit of 3, containers at depths 0, 1 and 2 are written out and one at depth 3
      // keeps its null value. This test is what ends the recursion for a container that holds
      // itself.
      if (depth < ImportLimits().varNesting) out = Entries(v.copy_to(o), depth);
      break;
    }
    case ZQ_VAR_ARRAY: {
      zq_varArray* a = nullptr;
      // The same limit for arrays; a null array also leaves the value null, while an empty one
      // gives [].
      if (depth >= ImportLimits().varNesting || v.copy_to(a) == nullptr) break;
      out = json::array();
      for (int i = 0; i < a->size(); ++i) out.push_back(Value(*a->At(i), depth + 1));
      break;
    }
    default: break;  // void, a reference source: the type says it all
  }
  return j;
}

// An object's metadata: per namespace its items by key, each with its type and value.
json MetadataJson(zq_interface* metadata) {
  // A null pointer, or an interface that is not a zq_varObject, fails the cast and gives {}.
  json j = json::object();
  auto* spaces = dynamic_cast<zq_varObject*>(metadata);
  for (int i = 0; spaces != nullptr && i < spaces->size(); ++i) {
    const std::string name = Utf8Text(spaces->KeyAt(i, nullptr));
    const zq_var* ns = spaces->ValueAt(i);
    // Unlike an item inside a namespace, a namespace with no value is left out and not written as
    // null.
    if (ns == nullptr) continue;
    // A namespace is an object of items (the XML form makes one even when it has none);
    // anything else set there is shown as a value.
    zq_varObject* items = nullptr;
    // A namespace object is written as its bare entries, without the "type" and "value" wrapper;
    // its items are then at depth 1.
    j[name] = ns->code() == ZQ_VAR_OBJECT ? Entries(ns->copy_to(items), 0) : Value(*ns, 0);
  }
  return j;
}

const char* TypeName(zq_TYPE t) {
  switch (t) {
    case ZQ_T_MESH: return "mesh";
    case ZQ_T_LIGHT: return "light";
    case ZQ_T_CAMERA: return "camera";
    case ZQ_T_BONE: return "bone";
    case ZQ_T_SKIN: return "skin";
    case ZQ_T_SUBD: return "subd";
    default: return "other";
  }
}

const char* LightTypeName(uint32_t t) {
  switch (t) {
    case ZQ_LIGHT_AMBIENT: return "ambient";
    case ZQ_LIGHT_DIRECTIONAL: return "directional";
    case ZQ_LIGHT_POINT: return "point";
    case ZQ_LIGHT_SPOT: return "spot";
    default: return "other";
  }
}

// Lines are stored in the same face records as triangles, so the caller says how many corners
// count: with 2, a record starting 4, 7 gives [4, 7]. A null array gives [] whatever the count.
json Faces(const zq_FACE* faces, uint32_t count, int corners) {
  json a = json::array();
  if (faces == nullptr) return a;
  for (uint32_t i = 0; i < count; ++i) {
    json f = json::array();
    for (int k = 0; k < corners; ++k) f.push_back(faces[i].m_points[k]);
    a.push_back(std::move(f));
  }
  return a;
}

json Points(const POINT3D* p, uint32_t count) {
  json a = json::array();
  if (p == nullptr) return a;
  for (uint32_t i = 0; i < count; ++i) a.push_back(Point(p[i]));
  return a;
}

// Lives for one SceneJson call. The lists grow while nodes and materials are written and are
// themselves written afterwards; one address map serves the four of them.
struct Writer {
  bool arrays = false;
  std::vector<HostMesh*> meshes;
  std::vector<HostLight*> lights;
  std::vector<HostCamera*> cameras;
  std::vector<HostPicture*> pictures;
  std::unordered_map<const void*, int> index;  // of every object listed, in its own list

  // The object's place in its list, where it is added when first met: one lookup however
  // many objects the scene holds.
  template <class T>
  int Index(std::vector<T*>& list, T* item) {
    // The list's size before the push is the new item's position: the third mesh met gets 2, and
    // meeting it again returns 2 without adding it.
    auto [it, added] = index.try_emplace(item, static_cast<int>(list.size()));
    if (added) list.push_back(item);
    return it->second;
  }

  // A reference is the material's name, not an index as for meshes and pictures.
  json MaterialRef(zq_MATERIAL* m) {
    if (m == nullptr) return nullptr;
    return Name(m->m_name);
  }

  // GetType gives the label, but the class found by the casts decides the details, so an object of
  // some other class gets its type, name and input alone. The caller must not pass null.
  json Object(zq_OBJECT* o) {
    json j;
    j["type"] = TypeName(o->GetType());
    j["name"] = Name(o->m_name);
    if (auto* mesh = dynamic_cast<HostMesh*>(o)) {
      j["mesh"] = Index(meshes, mesh);
    } else if (auto* light = dynamic_cast<HostLight*>(o)) {
      j["light"] = Index(lights, light);
    } else if (auto* camera = dynamic_cast<HostCamera*>(o)) {
      j["camera"] = Index(cameras, camera);
    } else if (auto* bone = dynamic_cast<HostBone*>(o)) {
      j["index"] = bone->m_index;
      j["start"] = Point(bone->m_start);
      j["end"] = Point(bone->m_end);
      j["flags"] = bone->m_flags;
      j["skeletonOf"] = bone->Mesh() != nullptr ? Name(bone->Mesh()->m_name) : json(nullptr);
    } else if (auto* skin = dynamic_cast<HostSkin*>(o)) {
      j["weights"] = skin->m_weights.size();
      j["finished"] = skin->m_finished;
      // The number of weights is written either way; the list itself, as [vertex, bone name,
      // weight], only on request.
      if (arrays) {
        json w = json::array();
        for (const SkinWeight& sw : skin->m_weights) w.push_back({sw.vertex, Name(sw.bone->m_name), Num(sw.weight)});
        j["weightList"] = std::move(w);
      }
    } else if (auto* subd = dynamic_cast<HostSubd*>(o)) {
      j["depth"] = subd->m_depth;
    }
    // Follows the chain of inputs down to a null one. A skin over a mesh gives {"type": "skin",
    // ..., "input": {"type": "mesh", "mesh": 0, ...}}, and the mesh is listed through this call
    // even if no node holds it directly.
    if (o->m_input != nullptr) j["input"] = Object(o->m_input);
    return j;
  }

  json Node(zq_NODE* n) {
    NodeCore* core = CoreOf(n);
    json j;
    j["name"] = Name(n->m_name);
    // The scene is the root: its children have no parent.
    bool atRoot = n->m_parent == nullptr || dynamic_cast<HostScene*>(n->m_parent) != nullptr;
    // Both branches are made json values because the two sides of ?: need a common type.
    j["parent"] = atRoot ? json(nullptr) : Name(n->m_parent->m_name);
    // CoreOf can give null, so the fields taken from the core are guarded here and below.
    j["class"] = core != nullptr ? core->nodeClass : "?";
    j["hidden"] = !n->Visible();
    j["matrix"] = Matrix(n->m_matrix);
    // "hidden" already tells that bit, so flags are written when some other bit is set; the number
    // written is then the whole value, the hidden bit included.
    if (n->m_flags & ~ZQ_NF_HIDDEN) j["flags"] = n->m_flags;
    if (auto* g = dynamic_cast<HostNode*>(n)) {
      if (g->DoubleSided()) j["doubleSided"] = true;
      if (!g->Info().empty()) j["info"] = ToUtf8(g->Info());
      if (g->Metadata() != nullptr) j["metadata"] = MetadataJson(g->Metadata());
    }
    // From here on a key appears only when the node has something to say, so a missing key means
    // the default or nothing set.
    if (core != nullptr && core->renderMode != 0) j["renderMode"] = core->renderMode;
    if (core != nullptr && core->hasLodFraction) j["lodFraction"] = Num(core->lodFraction);
    if (n->m_bindMatrix != nullptr) j["bindMatrix"] = Matrix(n->m_bindMatrix);
    if (n->m_object != nullptr) j["object"] = Object(n->m_object);
    if (core != nullptr && core->controller != nullptr) {
      HostController* c = core->controller;
      json tracks = json::array();
      for (auto& t : c->Tracks()) {
        json tj;
        tj["animation"] = t->animation != nullptr ? json(ToUtf8(t->animation->name)) : json(nullptr);
        tj["rotationKeys"] = t->rotation.size();
        tj["positionKeys"] = t->position.size();
        tj["scaleKeys"] = t->scale.size();
        if (arrays) {
          json keys = json::array();
          for (auto& [time, k] : t->position) keys.push_back({Num(k->m_time), Point(k->m_point)});
          tj["positions"] = std::move(keys);
          // keys was moved from, so it is given a fresh array before it is filled again.
          keys = json::array();
          for (auto& [time, k] : t->rotation) {
            // The scalar part w comes first, then x, y, z.
            keys.push_back({Num(k->m_time), json::array({Num(k->m_quat.w), Num(k->m_quat.x), Num(k->m_quat.y), Num(k->m_quat.z)})});
          }
          tj["rotations"] = std::move(keys);
          keys = json::array();
          for (auto& [time, k] : t->scale) keys.push_back({Num(k->m_time), Point(k->m_point)});
          tj["scales"] = std::move(keys);
        }
        tracks.push_back(std::move(tj));
      }
      json cj;
      cj["tracks"] = std::move(tracks);
      cj["static"] = c->HasStatic() ? Matrix(&c->Static()) : json(nullptr);
      j["controller"] = std::move(cj);
    }
    return j;
  }

  json Mesh(HostMesh* m) {
    json j;
    j["name"] = Name(m->m_name);
    j["positions"] = m->m_positionCount;
    j["faces"] = m->m_faceCount;
    j["normals"] = m->m_normalCount;
    j["colors"] = m->m_colorCount;
    j["textureLayers"] = m->TexLayerCount();
    j["lines"] = m->m_lineCount;
    // Positions count as points only when no face or line uses the mesh: 8 positions alone give 8,
    // while the same 8 with 12 faces give 0.
    j["points"] = (m->m_faceCount == 0 && m->m_lineCount == 0) ? m->m_positionCount : 0u;
    j["material"] = MaterialRef(m->m_material);
    j["faceMaterials"] = m->m_faceMaterials != nullptr;
    if (m->HasLodFraction()) j["lodFraction"] = Num(m->LodFraction());
    if (m->DoubleSided()) j["doubleSided"] = true;
    if (m->m_lods != nullptr) j["lods"] = m->m_lods->Count();
    if (arrays) {
      json a;
      a["positions"] = Points(m->m_positions, m->m_positionCount);
      a["faces"] = Faces(m->m_faces, m->m_faceCount, 3);
      a["normals"] = Points(m->m_normals, m->m_normalCount);
      // Normal, colour and texture faces run parallel to the faces and share their count, so entry
      // i of each belongs to face i; a mesh without them gives [].
      a["normalFaces"] = Faces(m->m_normalFaces, m->m_normalFaces != nullptr ? m->m_faceCount : 0, 3);
      a["colors"] = Points(m->m_colors, m->m_colorCount);
      a["colorFaces"] = Faces(m->m_colorFaces, m->m_colorFaces != nullptr ? m->m_faceCount : 0, 3);
      json coords = json::array(), texFaces = json::array();
      for (int l = 0; l < m->TexLayerCount(); ++l) {
        json c = json::array();
        if (const auto* tc = m->TexCoords(l)) {
          const MESHITEM* item = m->GetItem(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + l));
          uint32_t n = item != nullptr && item->m_buffer != nullptr ? item->m_buffer->m_count : 0;
          // Stops at the smaller of the buffer's count and the vector's size: a count of 5 over 8
          // stored pairs writes 5. A layer without a buffer writes none.
          for (uint32_t i = 0; i < n && i < tc->size(); ++i) c.push_back({Num((*tc)[i].x), Num((*tc)[i].y)});
        }
        // Added even when empty, so that position l in both texture lists stays layer l.
        coords.push_back(std::move(c));
        const zq_FACE* tf = m->TexFaces(l);
        texFaces.push_back(Faces(tf, tf != nullptr ? m->m_faceCount : 0, 3));
      }
      a["texCoords"] = std::move(coords);
      a["texFaces"] = std::move(texFaces);
      json fm = json::array();
      if (m->m_faceMaterials != nullptr) {
        // One entry a face, null where a face has no material, so the positions match "faces".
        for (uint32_t i = 0; i < m->m_faceCount; ++i) fm.push_back(MaterialRef(m->m_faceMaterials[i]));
      }
      a["faceMaterials"] = std::move(fm);
      a["lines"] = Faces(m->m_lines, m->m_lineCount, 2);
      a["lineColors"] = Points(m->m_lineColors, m->m_lineColors != nullptr ? m->m_lineCount : 0);
      json lm = json::array();
      if (m->m_lineMaterials != nullptr) {
        for (uint32_t i = 0; i < m->m_lineCount; ++i) lm.push_back(MaterialRef(m->m_lineMaterials[i]));
      }
      a["lineMaterials"] = std::move(lm);
      j["arrays"] = std::move(a);
    }
    return j;
  }

  json Material(HostMaterial* m) {
    json j;
    j["name"] = Name(m->m_name);
    j["ambient"] = Point(m->m_ambient);
    j["diffuse"] = Point(m->m_diffuse);
    j["specular"] = Point(m->m_specular);
    j["emission"] = Point(m->m_emission);
    j["alpha"] = Num(m->m_alpha);
    j["specularLevel"] = Num(m->m_specularLevel);
    j["glossiness"] = Num(m->m_glossiness);
    if (m->DoubleSided()) j["doubleSided"] = true;
    if (!m->Info().empty()) j["info"] = ToUtf8(m->Info());
    if (m->Metadata() != nullptr) j["metadata"] = MetadataJson(m->Metadata());
    json channels = json::array();
    for (int c = 0; c < ZQ_MAX_MAPCHANNELS; ++c) {
      const MapChannel& ch = m->m_channels[c];
      // Unused channels are skipped, so the position in the list is not the channel number; with
      // channels 1 and 4 in use there are two entries, and "channel" tells which is which.
      if (!ch.used) continue;
      json cj;
      cj["channel"] = c;
      cj["flags"] = ch.flags;
      cj["xTile"] = Num(ch.xTile);
      cj["yTile"] = Num(ch.yTile);
      cj["xOffset"] = Num(ch.xOffset);
      cj["yOffset"] = Num(ch.yOffset);
      cj["angle"] = Num(ch.angle);
      cj["percentage"] = Num(ch.percentage);
      if (!ch.file.empty()) cj["file"] = ToUtf8(ch.file);
      auto* pic = dynamic_cast<HostPicture*>(ch.picture);
      // This call fills the picture list, which is why SceneJson writes the pictures after the
      // materials.
      cj["picture"] = pic != nullptr ? json(Index(pictures, pic)) : json(nullptr);
      channels.push_back(std::move(cj));
    }
    j["channels"] = std::move(channels);
    return j;
  }
};

}  // namespace

json SceneJson(HostScene* scene, bool arrays) {
  Writer w;
  w.arrays = arrays;
  json j;
  j["ambient"] = scene->HasAmbient() ? Point(scene->Ambient()) : json(nullptr);
  j["units"] = scene->HasUnits() ? Num(scene->Units()) : json(nullptr);
  json nodes = json::array();
  for (int i = 0; i < scene->GetNodeCount(); ++i) nodes.push_back(w.Node(scene->GetNode(i)));
  j["nodes"] = std::move(nodes);
  json materials = json::array();
  for (int i = 0; i < scene->GetMaterialCount(); ++i) {
    // A material of another class is passed over, so a place in this list can differ from the
    // scene's material index.
    if (auto* m = dynamic_cast<HostMaterial*>(scene->GetMaterial(i))) materials.push_back(w.Material(m));
  }
  j["materials"] = std::move(materials);
  // Meshes can name materials only; they are written after the nodes have listed them.
  json meshes = json::array();
  for (size_t i = 0; i < w.meshes.size(); ++i) meshes.push_back(w.Mesh(w.meshes[i]));
  j["meshes"] = std::move(meshes);
  json lights = json::array();
  for (HostLight* l : w.lights) {
    json lj;
    lj["name"] = Name(l->m_name);
    lj["type"] = LightTypeName(l->m_lightType);
    lj["color"] = Point(l->m_color);
    lj["intensity"] = Num(l->m_intensity);
    lj["range"] = Num(l->m_range);
    lj["spotAngle"] = Num(l->m_spotAngle);
    lj["attenuation"] = Point(l->m_attenuation);
    lights.push_back(std::move(lj));
  }
  j["lights"] = std::move(lights);
  json cameras = json::array();
  for (HostCamera* c : w.cameras) {
    json cj;
    cj["name"] = Name(c->m_name);
    // Only the value 1 is orthographic; whatever else is stored reads as perspective.
    cj["projection"] = c->m_projection == 1 ? "orthographic" : "perspective";
    cj["fov"] = Num(c->m_fov);
    cj["aspect"] = Num(c->m_aspect);
    cj["zoom"] = Num(c->m_zoom);
    cameras.push_back(std::move(cj));
  }
  j["cameras"] = std::move(cameras);
  json pictures = json::array();
  for (HostPicture* p : w.pictures) {
    json pj;
    pj["width"] = p->m_width;
    pj["height"] = p->m_height;
    pj["bits"] = p->m_header.m_bitCount;
    // Whole bytes a pixel: 24 bits give 3 and 32 give 4, while a depth below 8 gives 0.
    pj["channels"] = p->m_header.m_bitCount / 8;
    pj["fileType"] = p->FileType();
    // Of the rows as the scene holds them, bottom first once the importer has turned them.
    const size_t bytes = p->m_pixels != nullptr && p->m_height > 0 && p->m_bytesPerRow > 0
                             ? size_t(p->m_height) * size_t(p->m_bytesPerRow)
                             : 0;
    // Both sizes are tested above as positive before they become size_t, where a negative one
    // would turn huge, and the product is taken in size_t. The sum covers full rows, padding
    // included; a picture without pixels gives 0.
    pj["crc32"] = crc32_z(0, p->m_pixels, bytes);
    pictures.push_back(std::move(pj));
  }
  j["pictures"] = std::move(pictures);
  // The key is absent when no animation is selected.
  if (const HostAnimation* a = scene->SelectedAnimation()) j["animation"] = ToUtf8(a->name);
  return j;
}

json MessagesJson(const HostLog& log) {
  json a = json::array();
  for (const LoggedMessage& m : log.messages) {
    json j;
    // A negative number marks a message that has none, and is written as null.
    j["number"] = m.number >= 0 ? json(m.number) : json(nullptr);
    j["text"] = ToUtf8(m.text);
    if (m.hasInfo) {
      j["kind"] = m.kind;
      j["parent"] = m.parent;
    }
    j["handle"] = m.handle;
    a.push_back(std::move(j));
  }
  return a;
}

json SettingsJson(const HostLog& log) {
  json a = json::array();
  // Maps a section and key to the setting's place in the array, so that a later write finds the
  // entry it must change.
  std::map<std::pair<int, std::wstring>, size_t> at;
  for (const LoggedSetting& set : log.settings) {
    auto [it, added] = at.try_emplace({set.section, set.key}, a.size());
    // The first write fixes the place and later ones replace the value: a = 5, b = 7, a = 9 in one
    // section gives a with 9, then b with 7.
    if (added) a.push_back({{"section", set.section}, {"key", ToUtf8(set.key)}, {"value", set.value}});
    else a[it->second]["value"] = set.value;
  }
  return a;
}

}  // namespace scenovar
