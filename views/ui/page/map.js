// The map page: the group route, the open recording's route split at the playback position, a
// marker at that position and a pin per event, drawn with Leaflet.
//
// The program calls the globals `orbitgrplist` and `cplist` with script statements, and pushes
// its state with hostState() (connection, current frame, route arrays, tile source) and
// receiveWebMessage() (position and status). The page reports to the program through the host
// object "sample" on the web channel: map created (JS2C_OnInitHtml), pin clicked
// (JS2C_OnClickCrashPoint) and the once-a-second request for the state (JS2C_SetSend).
'use strict';

// Pin picture per event kind 0-13, and the pin shadow.
var g_iconurl = [
  'qrc:/skin/pin_g.svg', 'qrc:/skin/pin_g.svg', 'qrc:/skin/pin_g.svg', 'qrc:/skin/pin_g.svg',
  'qrc:/skin/pin_g.svg', 'qrc:/skin/pin_m.svg', 'qrc:/skin/pin_e.svg', 'qrc:/skin/pin_p.svg',
  'qrc:/skin/pin_hash.svg', 'qrc:/skin/pin_o.svg', 'qrc:/skin/pin_r.svg', 'qrc:/skin/pin_star.svg',
  'qrc:/skin/pin_up.svg', 'qrc:/skin/pin_down.svg'
];
var g_shadow = 'qrc:/skin/pin_shadow.svg';
var g_lastJpgNum = -1;
var g_isStartInitConnect = false;  // the map has been requested
var g_isInitConnect = false;       // the map has been created
var g_isInit = false;              // the no-position state has been handled once
var g_map = null;
var g_script = null;               // the pending or done map request
var g_marker = null;
var g_newlat = null;
var g_newlng = null;
var g_mapOnline = false;           // the map in place draws tiles (else the plain ground)
var sample = null;                 // the program's host object

// State pushed by the program. connect: 0 map not shown, 1 tiles reachable, 2 not reachable.
var g_host = { connect: 0, frame: -1, group: [], grid: [], tileUrl: '', attribution: '', notice: '' };

function hostState(state) {
  for (var k in state) {
    if (Object.prototype.hasOwnProperty.call(g_host, k)) g_host[k] = state[k];
  }
}

function receiveWebMessage(msg) {
  if (!msg || msg.val_command !== 'update') return;
  document.getElementById('map_lat').value = msg.map_lat;
  document.getElementById('map_lng').value = msg.map_lng;
  document.getElementById('map_status').value = msg.map_status;
}

// The host's answers, from the pushed state.
function JS2C_ConnectTest() { return g_host.connect; }
function JS2C_GetGPSData() { return g_host.group; }
function JS2C_GetGridData(flag) { return g_host.grid; }
function JS2C_GetRelJpgNum() { return g_host.frame; }
function JS2C_SetSend() { if (sample) sample.JS2C_SetSend(); }

function isMapCreated() { return g_isInitConnect && g_map !== null; }

function dropMap() {
  if (g_script && g_script.timer) clearTimeout(g_script.timer);
  if (g_map) g_map.remove();
  g_map = null;
  g_marker = null;
  g_script = null;
  orbitgrplist.grpline = [];
  orbitgrplist.histline = [];
  orbitgrplist.schline = [];
  cplist.markers = [];
  g_isInitConnect = false;
  g_isStartInitConnect = false;
}

function initialize() {
  g_lastJpgNum = -1;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    sample = channel.objects.sample;
    JS2C_SetSend();
    show();
  });
}

function show() {
  g_newlat = parseFloat(document.getElementById('map_lat').value);
  g_newlng = parseFloat(document.getElementById('map_lng').value);
  if (g_newlat < 1000 && g_newlng < 1000) {
    if (ConnectTest()) {
      var status = document.getElementById('map_status').value.toLowerCase();
      if (status !== 'pause' && status !== 'stop') {
        if ((g_newlat !== 0 && g_newlng !== 0) || g_lastJpgNum === -1) orbitgrplist.MoveMarker();
      }
    } else if (!g_isStartInitConnect) {
      g_isInit = false;
      dropMap();
    }
  } else if (!g_isInit) {
    ConnectTest();
    g_isInit = true;
  }
  JS2C_SetSend();
  setTimeout(show, 1000);
}

function ConnectTest() {
  var c = JS2C_ConnectTest();
  if (c) {
    var online = (c === 1);
    // The map is dropped and made again when the tiles come or go.
    if (g_isInitConnect && online !== g_mapOnline) dropMap();
    if (!g_isInitConnect && !g_isStartInitConnect) {
      if (g_script && g_script.timer) clearTimeout(g_script.timer);
      g_mapOnline = online;
      g_script = { timer: setTimeout(loadLibs, 0) };
      g_isStartInitConnect = true;
    }
    return g_isInitConnect;
  }
  g_isStartInitConnect = false;
  g_isInitConnect = false;
  return false;
}

function loadLibs() {
  if (g_script) g_script.timer = 0;
  g_map = L.map('map_canvas', { center: [0, 0], zoom: 16, zoomControl: true, attributionControl: true });
  g_map.createPane('grpPane').style.zIndex = 401;
  g_map.createPane('gridPane').style.zIndex = 402;
  g_map.attributionControl.setPrefix('');
  if (g_mapOnline && g_host.tileUrl) {
    L.tileLayer(g_host.tileUrl, { maxZoom: 19, attribution: g_host.attribution }).addTo(g_map);
  }
  L.control.scale().addTo(g_map);
  document.body.classList.toggle('offline', !g_mapOnline);
  var notice = document.getElementById('offline_notice');
  if (!g_mapOnline && g_host.notice) notice.src = g_host.notice;
  notice.hidden = g_mapOnline || !g_host.notice;
  window.onerror = function () { return true; };
  g_marker = L.marker(g_map.getCenter()).addTo(g_map);
  g_isInitConnect = true;
  if (sample) sample.JS2C_OnInitHtml();
}

function loadMarker(position, icon) {
  if (!g_map) return;
  g_map.panTo(position);
  if (g_marker) g_marker.remove();
  g_marker = icon ? L.marker(position, { icon: icon }) : L.marker(position);
  g_marker.addTo(g_map);
}

// ---- Points and routes ----

function PointList() {
  this.points = [];
  this.JpgNumList = [];
}

PointList.prototype.GetPoints = function (data) {
  if (!isMapCreated() || !data) return;
  var values = [];
  for (var k = 0; k < data.length; k++) values.push(Number(data[k]));
  if (values.length <= 1) return;
  for (var i = 0; i + 2 < values.length; i += 3) {
    this.points.push(L.latLng(values[i], values[i + 1]));
    this.JpgNumList.push(values[i + 2]);
  }
};

// The polyline of points start ... end - 1.
PointList.prototype.DrawGridLine = function (start, end, color, opacity, index) {
  if (!g_map) return null;
  var pts = this.points.slice(start, end);
  if (pts.length === 0) return null;
  return L.polyline(pts, {
    interactive: false, weight: 3, color: color, opacity: opacity,
    pane: index >= 2 ? 'gridPane' : 'grpPane'
  }).addTo(g_map);
};

function OrbitGrp(start, end) {
  this.start = start;
  this.end = end;
}

function OrbitGrpList() {
  this.orbitlist = [];
  this.grpline = [];
  this.histline = [];
  this.schline = [];
  this.grplist = new PointList();
  this.gridlist = new PointList();
}

// Pieces of a route: a new piece wherever two consecutive points are farther apart than
// 0.001385 degrees (about 150 m), the longitude step scaled by the later point's latitude.
OrbitGrpList.prototype.GetOrbitGroup = function (list) {
  var pieces = [];
  if (!isMapCreated() || list.length === 0) return pieces;
  var start = 0;
  for (var i = 1; i < list.length; i++) {
    var dlat = list[i].lat - list[i - 1].lat;
    var dlng = (list[i].lng - list[i - 1].lng) * Math.cos(list[i].lat * Math.PI / 180);
    if (Math.sqrt(dlat * dlat + dlng * dlng) > 0.001385) {
      pieces.push(new OrbitGrp(start, i - 1));
      start = i;
    }
  }
  pieces.push(new OrbitGrp(start, list.length - 1));
  return pieces;
};

function removeLines(lines) {
  for (var i = 0; i < lines.length; i++) lines[i].remove();
  lines.length = 0;
}

OrbitGrpList.prototype.CreateLine = function () {
  if (!isMapCreated()) return;
  g_lastJpgNum = -1;
  this.grplist = new PointList();
  if (!g_script) return;
  this.grplist.GetPoints(JS2C_GetGPSData());
  this.orbitlist = this.GetOrbitGroup(this.grplist.points);
  removeLines(this.grpline);
  for (var i = 0; i < this.orbitlist.length; i++) {
    var p = this.orbitlist[i];
    var line = this.grplist.DrawGridLine(p.start, p.end + 1, '#FF0000', 0.5, 1);
    if (line) this.grpline.push(line);
  }
};

OrbitGrpList.prototype.CreateGridLine = function (iGrid) {
  if (!isMapCreated()) return;
  g_lastJpgNum = -1;
  this.gridlist = new PointList();
  if (!g_script) return;
  this.gridlist.GetPoints(JS2C_GetGridData(0));
  this.orbitlist = this.GetOrbitGroup(this.gridlist.points);
  this.MoveMarker();
};

// The point for the current frame: the first whose frame is at or after it, one back when that
// is not the first; before the first point the first, after the last the last.
OrbitGrpList.prototype.GetIndex = function () {
  var frame = JS2C_GetRelJpgNum();
  if (frame === -1) return -1;
  g_lastJpgNum = frame;
  var list = this.gridlist.JpgNumList;
  for (var i = 0; i < list.length; i++) {
    if (list[i] >= frame) return i > 0 ? Math.min(i - 1, list.length - 1) : 0;
  }
  return list.length - 1;
};

OrbitGrpList.prototype.MoveMarker = function () {
  if (!isMapCreated()) return;
  var index = this.GetIndex();
  if (index < 0) return;
  this.RemoveLineList();
  for (var i = 0; i < this.orbitlist.length; i++) {
    var p = this.orbitlist[i];
    var line;
    if (p.end <= index) {
      line = this.gridlist.DrawGridLine(p.start, p.end + 1, '#0000FF', 1.0, 2);
      if (line) this.histline.push(line);
    } else if (p.start < index) {
      line = this.gridlist.DrawGridLine(p.start, index + 1, '#0000FF', 1.0, 2);
      if (line) this.histline.push(line);
      line = this.gridlist.DrawGridLine(index, p.end + 1, '#FF0000', 0.9, 2);
      if (line) this.schline.push(line);
    } else {
      line = this.gridlist.DrawGridLine(p.start, p.end + 1, '#FF0000', 0.9, 2);
      if (line) this.schline.push(line);
    }
  }
  if (index < this.gridlist.points.length) {
    loadMarker(this.gridlist.points[index]);
  } else if (g_newlat < 1000 && g_newlng < 1000) {
    loadMarker(L.latLng(g_newlat, g_newlng));
  }
};

OrbitGrpList.prototype.RemoveLineList = function () {
  if (!isMapCreated()) return;
  removeLines(this.histline);
  removeLines(this.schline);
};

// ---- Event pins ----

function CrashPoint() {
  this.marker = null;
  this.lat = 0; this.lng = 0; this.valid = 0; this.speed = 0; this.direction = 0;
  this.levelx = 0; this.levely = 0; this.levelz = 0;
  this.ifile = 0; this.igrid = 0; this.ipos = 0;
  this.kind = 0;
}

function CpList() {
  this.markers = [];
}

CpList.prototype.AddCrashPos = function (icolor, levelx, levely, levelz, ifile, igrid, ipos, lat, lng,
                                          valid, speed, direction) {
  if (!isMapCreated() || !g_iconurl[icolor]) return;
  var cp = new CrashPoint();
  cp.kind = icolor;
  cp.lat = lat; cp.lng = lng; cp.valid = valid; cp.speed = speed; cp.direction = direction;
  cp.levelx = levelx; cp.levely = levely; cp.levelz = levelz;
  cp.ifile = ifile; cp.igrid = igrid; cp.ipos = ipos;
  var icon = L.icon({
    iconUrl: g_iconurl[icolor], iconSize: [24, 34], iconAnchor: [12, 34],
    shadowUrl: g_shadow, shadowSize: [49, 32], shadowAnchor: [16, 32]
  });
  cp.marker = L.marker([lat, lng], { icon: icon, zIndexOffset: 1000 }).addTo(g_map);
  var self = this;
  cp.marker.on('click', function () {
    var i = self.markers.indexOf(cp);
    if (i >= 0) self.SetCrashPos(i, null);
  });
  this.markers.push(cp);
};

CpList.prototype.SetCrashPos = function (i, isfunc) {
  var cp = this.markers[i];
  if (!cp) return false;
  if (isfunc && isfunc(cp)) return true;
  if (sample) {
    sample.JS2C_OnClickCrashPoint(cp.ifile, cp.igrid, cp.ipos, cp.valid, cp.lat, cp.lng, cp.speed,
                                  cp.direction);
  }
  if (cp.lat >= 0 && cp.lng >= 0 && ConnectTest()) orbitgrplist.MoveMarker();
  return false;
};

CpList.prototype.ClearCrashPos = function () {
  for (var i = 0; i < this.markers.length; i++) {
    if (this.markers[i].marker) this.markers[i].marker.remove();
  }
  this.markers = [];
};

var orbitgrplist = new OrbitGrpList();
var cplist = new CpList();

window.addEventListener('load', initialize);
