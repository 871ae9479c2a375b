#include "station/stationchooser.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/editors.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "location/histogram.h"
#include "platform/checked.h"
#include "platform/socket.h"
#include "station/calibrationhandlers.h"

namespace pv {

WhoIsLabels WhoIsLabelsOf(FormControls& f) {
  return {f.lblWhoIs, f.LblStationName, f.lblStationIp, f.lblStationHostName, f.LblStationLastHeared,
          f.LblStationClock};
}

ChooserControls ChooserControls::Of(FormControls& f) {
  return ChooserControls{.Form = f.Form,
                         .cmbRemoteHost = f.cmbRemoteHost,
                         .txtRemoteHost = f.txtRemoteHost,
                         .Picture4 = f.Picture4,
                         .Picture6 = f.Picture6,
                         .Picture7 = f.Picture7,
                         .LineUbound = f.LineUbound,
                         .mnuPopUp = f.mnuPopUp,
                         .cmdSelect = f.cmdSelect,
                         .cmdConnect = f.cmdConnect,
                         .cmdDisconnect = f.cmdDisconnect,
                         .cmdWhoIs = f.cmdWhoIs,
                         .cmdDelete = f.cmdDelete,
                         .cmdResetCnt = f.cmdResetCnt,
                         .cmdResetCorr = f.cmdResetCorr,
                         .whoIs = WhoIsLabelsOf(f),
                         .PicSync = f.PicSync,
                         .txtClockDrift = f.txtClockDrift,
                         .txtLocalCorrectionAngle = f.txtLocalCorrectionAngle,
                         .txtCorrectionAngle = f.txtCorrectionAngle,
                         .txtAngularSeparation = f.txtAngularSeparation,
                         .txtLocalClockDrift = f.txtLocalClockDrift,
                         .txtRemoteClockDrift = f.txtRemoteClockDrift,
                         .txtDiffLocalRemote = f.txtDiffLocalRemote,
                         .lblStrikeCount4 = f.lblStrikeCount4,
                         .txtDateRecv = f.txtDateRecv,
                         .txtStateClient = f.txtStateClient};
}

StationChooser::StationChooser(StationChooserEnv env) : e_(std::move(env)) {}

void StationChooser::Wire() {
  ChooserControls& c = e_.controls;
  LogEnv& log = e_.services.log;
  c.Picture4.MouseMove = AtEdge(log, "Picture4_MouseMove", [this](int b, int s, double x, double y) {
    Picture4_MouseMove(b, s, x, y);
  });
  c.Picture4.DragOver = AtEdge(log, "Picture4_DragOver", [this](PictureBox& source, double x, double y) {
    Picture4_DragOver(source, x, y);
  });
  c.Picture6.MouseMove = AtEdge(log, "Picture6_MouseMove", [this](int b, int s, double x, double y) {
    Picture6_MouseMove(b, s, x, y);
  });
  for (PictureBox& icon : c.Picture7) {
    const int i = icon.Index;
    icon.MouseUp = AtEdge(log, "Picture7_MouseUp", [this, i](int b, int s, double x, double y) {
      Picture7_MouseUp(i, b, s, x, y);
    });
    icon.MouseMove = AtEdge(log, "Picture7_MouseMove", [this, i](int b, int s, double x, double y) {
      Picture7_MouseMove(i, b, s, x, y);
    });
  }

  c.cmbRemoteHost.Click = AtEdge(log, "cmbRemoteHost_Click", [this] { cmbRemoteHost_Click(); });
  c.cmdSelect.Click = AtEdge(log, "cmdSelect_Click", [this] { cmdSelect_Click(); });
  c.cmdConnect.Click = AtEdge(log, "cmdConnect_Click", [this] { cmdConnect_Click(); });
  c.cmdDisconnect.Click = AtEdge(log, "cmdDisconnect_Click", [this] { cmdDisconnect_Click(); });
  c.cmdDelete.Click = AtEdge(log, "cmdDelete_Click", [this] { cmdDelete_Click(); });
  c.cmdWhoIs.Click = AtEdge(log, "cmdWhoIs_Click", [this] { cmdWhoIs_Click(); });
  c.cmdResetCnt.Click = AtEdge(log, "cmdResetCnt_Click", [this] { cmdResetCnt_Click(); });
  c.cmdResetCorr.Click = AtEdge(log, "cmdResetCorr_Click", [this] { cmdResetCorr_Click(); });
  c.Form.Paint = AtEdge(log, "Form_Paint", [this] { Form_Paint(); });
}

// ---- the station chooser and the icons ------------------------------------------------------

void StationChooser::SaveMapperIndex() {
  e_.store.SaveSetting(kAppName, "Setting", "MapperIndex", std::to_string(e_.settings.MapperIndex));
}

void StationChooser::cmbRemoteHost_Click() {
  const int i = e_.controls.cmbRemoteHost.ListIndex();
  e_.settings.MapperIndex = static_cast<int16_t>(i + 1 < 0 ? 0 : i + 1);
  e_.net.ClientIndex = ClientFor(e_.settings.MapperIndex, 0);
  e_.controls.txtRemoteHost.SetText(Slot(e_.location.Mappers, e_.settings.MapperIndex).sIP);
  ApplyMapperSelection();
}

int16_t StationChooser::ClientFor(int16_t slot, int16_t fallbackSlot) {
  // A station that a client socket listens to keeps that socket: taking
  // another one for it would put two sockets on one station and silently
  // drop the station that the other one listened to.
  const int16_t listening = e_.network.ClientListeningTo(slot);
  return listening >= 0 ? listening : e_.network.FreeClientIndex(fallbackSlot);
}

void StationChooser::ApplyMapperSelection() {
  NetworkState& n = e_.net;
  Socket& socket = *At(n.sckClient, n.ClientIndex);
  // A socket that listens to the chosen station already stays connected.
  if (!NetworkHandlers::ListensTo(socket, e_.settings.MapperIndex)) {
    if (socket.State() != kSckClosed) e_.network.sckClient_Close(n.ClientIndex);
    // The supervision connects the socket to its new station.
    socket.Tag = std::to_string(e_.settings.MapperIndex);
  }
  SaveMapperIndex();
  e_.map.UpdateMapPicture();
  ShowMapper(e_.settings.MapperIndex, n.ClientIndex);
}

void StationChooser::cmdSelect_Click() {
  e_.settings.MapperIndex = e_.view.SelectedStation;
  e_.net.ClientIndex = e_.network.ClientIndexOfMapper(e_.settings.MapperIndex);
  SaveMapperIndex();
  ShowShownStation();
}

void StationChooser::cmdConnect_Click() {
  e_.settings.MapperIndex = e_.view.SelectedStation < 0 ? int16_t{0} : e_.view.SelectedStation;
  e_.net.ClientIndex = ClientFor(e_.settings.MapperIndex, e_.view.PreviousStation);
  e_.controls.txtRemoteHost.SetText(Slot(e_.location.Mappers, e_.settings.MapperIndex).sIP);
  ApplyMapperSelection();
}

void StationChooser::cmdDisconnect_Click() {
  NetworkState& n = e_.net;
  const int16_t selected = e_.view.SelectedStation;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    Socket& socket = *At(n.sckClient, i);
    if (ValDot(socket.Tag) != selected) continue;
    // An empty tag: the supervision no longer connects the socket.
    socket.Tag.clear();
    e_.network.sckClient_Close(i);
    At(e_.controls.Picture7, selected).SetBackColor(e_.colours.lGreyColor);
  }
}

void StationChooser::cmdDelete_Click() {
  cmdDisconnect_Click();
  // The station goes from the list as the file holds it now.
  e_.location.stationList->ReadIfChangedOutside();
  const int16_t selected = e_.view.SelectedStation;
  ClassMapper& m = Slot(e_.location.Mappers, selected);
  m.Longitude = 0.0;
  m.Latitude = 0.0;
  m.sIP.clear();
  At(e_.controls.Picture7, selected).SetVisible(false);
  m.RemoteX = 0.0;
  e_.location.stationList->StationListSave();
  e_.view.SelectedStation = e_.view.PreviousStation;
  e_.map.UpdateMapPicture();
}

void StationChooser::cmdWhoIs_Click() {
  ChooserControls& c = e_.controls;
  c.cmdWhoIs.SetChecked(!c.cmdWhoIs.Checked());
  const bool on = c.cmdWhoIs.Checked();
  const WhoIsLabels& w = c.whoIs;
  for (Label* l : {&w.lblWhoIs, &w.LblStationName, &w.lblStationIp, &w.lblStationHostName, &w.LblStationLastHeared,
                   &w.LblStationClock})
    l->SetVisible(on);
  e_.icons.LayoutStationInfo(e_.view.SelectedStation);
}

void StationChooser::cmdResetCnt_Click() {
  ClassMapper& m = Slot(e_.location.Mappers, e_.view.SelectedStation);
  m.Corr->lRemoteSampleCount = 0;
  m.Corr->lLocalSampleCount = 0;
  m.Corr->lCorrelatedCount = 0;
  m.lCorrelatedPlottedCount = 0;
}

void StationChooser::cmdResetCorr_Click() {
  const int16_t c = e_.network.FreeClientIndex(e_.view.SelectedStation);
  ClassMapper& m = Slot(e_.location.Mappers, e_.view.SelectedStation);
  m.Corr->Clear();
  m.Corr->Parent = &m;
  pv::cmdClearPicSync_Click(At(e_.controls.PicSync, c));
}

void StationChooser::Form_Paint() { ShowShownStation(); }

void StationChooser::Picture7_MouseUp(int index, int button, int, double, double) {
  MapWindowState& v = e_.view;
  v.PreviousStation = v.SelectedStation;
  v.SelectedStation = static_cast<int16_t>(index);
  if (button == 0 || button == kLeftButton) {
    cmdSelect_Click();
  } else if (button == kRightButton) {
    e_.controls.mnuPopUp.PopUp();
  }
}

void StationChooser::Picture7_MouseMove(int index, int, int, double, double) {
  const PictureBox& icon = At(e_.controls.Picture7, index);
  e_.view.DragStartLeft = icon.Left();
  e_.view.DragStartTop = icon.Top();
}

void StationChooser::Picture6_MouseMove(int, int, double, double) {
  e_.view.DragStartLeft = e_.controls.Picture6.Left();
  e_.view.DragStartTop = e_.controls.Picture6.Top();
}

void StationChooser::Picture4_MouseMove(int, int, double x, double y) {
  if (e_.calibration.IsSSTab3Page1()) return;
  e_.view.DragStartLeft = x;
  e_.view.DragStartTop = y;
  e_.controls.LineUbound.SetVisible(false);
}

void StationChooser::Picture4_DragOver(PictureBox& source, double x, double y) {
  ChooserControls& c = e_.controls;
  MapWindowState& v = e_.view;
  // The icon follows the pointer at a quarter of its movement, for fine
  // placing.
  source.Move((x - v.DragStartLeft) / 4.0 + v.DragStartLeft, (y - v.DragStartTop) / 4.0 + v.DragStartTop);
  const bool own = &source == &c.Picture6;
  const bool station = source.Name == c.Picture7[0].Name && source.Index >= 0 &&
                       &source == &At(c.Picture7, source.Index);
  if (!own && !station) return;
  const std::string& mapFile = Slot(e_.location.Mappers, e_.settings.MapperIndex).MapFilenamePicture4;
  const std::string section = IconSection(own, source.Index, mapFile);
  e_.store.SaveSetting(kAppName, section, "X", NumberText(source.Left(), e_.services.locale));
  e_.store.SaveSetting(kAppName, section, "Y", NumberText(source.Top(), e_.services.locale));
  const double x0 = source.Width() / 2.0 + source.Left() - 1.0;
  const double y0 = c.Picture4.ScaleHeight() - source.Top() - source.Height() / 2.0 - 1.0;
  if (own) {
    e_.location.HomeX = x0;
    e_.location.HomeY = y0;
  } else {
    ClassMapper& m = Slot(e_.location.Mappers, source.Index);
    m.RemoteX = x0;
    m.RemoteY = y0;
  }
}

// ---- the shown station -----------------------------------------------------------------------

void StationChooser::ShowShownStation() { ShowMapper(e_.settings.MapperIndex, e_.net.ClientIndex); }

void StationChooser::ShowMapper(int16_t slot, int16_t client) {
  ChooserControls& c = e_.controls;
  SettingsMirrors& s = e_.settings;
  const LocaleProfile& locale = e_.services.locale;
  const ClassMapper& m = Slot(e_.location.Mappers, slot);
  MapWindowState::ShownTexts& shown = e_.view.shown;
  const bool other = slot != shown.slot;
  shown.slot = slot;
  // Writes what a box shows of the station, when another station is shown
  // or the box still holds what was written here last (its value changed
  // elsewhere). A box holding other text holds the user's: typed, and taken
  // by its editor at the key's release, or refused by it. True when it
  // wrote.
  const auto show = [other](TextBox& box, std::string& last, std::string text) {
    if (!other) {
      const bool same = box.Text() == text;
      if (same) last = std::move(text);
      if (same || box.Text() != last) return false;
    }
    last = text;
    box.SetText(std::move(text));
    return true;
  };
  s.CorrectionAngle = m.dCorrectionAngle;
  show(c.txtClockDrift, shown.clockDrift, NumberText(std::floor(m.Corr->dPreDrift), locale));
  show(c.txtRemoteHost, shown.remoteHost, m.sIP);
  // The boxes' editors run on key releases only: writing them runs none.
  // A red box holds text the user has to mend (typed, or a stored value
  // that was refused) while its setting keeps the last accepted value: the
  // station-wide boxes keep that text. The shown station's own angle is
  // written whatever the box held, and is a valid value.
  if (c.txtLocalCorrectionAngle.BackColor() != kBoxInvalidColour)
    show(c.txtLocalCorrectionAngle, shown.localAngle, Format(s.LocalCorrectionAngle, "0.0", locale));
  if (show(c.txtCorrectionAngle, shown.remoteAngle, Format(s.CorrectionAngle, "0.0", locale)))
    MarkBox(c.txtCorrectionAngle, true);
  if (c.txtAngularSeparation.BackColor() != kBoxInvalidColour)
    show(c.txtAngularSeparation, shown.separation, Format(s.AngularSeparation, "0.0", locale));
  ShowStationReadouts(m, other);
  for (std::size_t i = 0; i < c.PicSync.size(); ++i) c.PicSync[i].SetVisible(static_cast<int>(i) == client);
  if (e_.clockDrift) {
    DisplayClockDrift(e_.clockDrift->GetCoarse(), m.dClock, c.txtLocalClockDrift, c.txtRemoteClockDrift,
                      c.txtDiffLocalRemote, locale);
  }
  e_.calibration.DrawpSDCurve();
  e_.icons.PositionMapperLine();
  e_.icons.LayoutStationInfo(e_.view.SelectedStation);
}

void StationChooser::ShowStationReadouts(const ClassMapper& m, bool other) {
  ChooserControls& c = e_.controls;
  // The chooser names the station shown, however it was chosen (the
  // chooser, an icon, "Connect"); an item chosen in it is the slot after
  // the item's number.
  ListControl& chooser = c.cmbRemoteHost;
  const int item = m.MapperIndex >= 1 && m.MapperIndex <= chooser.ListCount() ? m.MapperIndex - 1 : -1;
  if (other || chooser.ListIndex() != item) {
    chooser.SetDesignListIndex(item);
    chooser.SetDesignText(m.sRemoteName);
  }
  c.lblStrikeCount4.SetCaption(JoinText({IntegerText(m.lCorrelatedPlottedCount)}));
  if (!other) return;
  // The last line received and the client's state were the station's
  // shown before; this one's come with its next line and the next second.
  c.txtDateRecv.SetText("");
  c.txtStateClient.SetText("");
}

std::vector<int16_t> StationChooser::ClientSlots() const {
  std::vector<int16_t> found;
  for (int16_t i = 0; i < e_.net.NumClients && static_cast<std::size_t>(i) < e_.net.sckClient.size(); ++i)
    found.push_back(NetworkHandlers::TagSlot(*e_.net.sckClient[static_cast<std::size_t>(i)]));
  return found;
}

void StationChooser::UpdateStationColors() {
  std::vector<ClientSocketView> clients;
  for (int16_t i = 0; i < e_.net.NumClients && static_cast<std::size_t>(i) < e_.net.sckClient.size(); ++i) {
    const Socket& socket = *e_.net.sckClient[static_cast<std::size_t>(i)];
    clients.push_back({NetworkHandlers::TagSlot(socket), socket.State()});
  }
  e_.icons.UpdateStationColors(clients);
}

}  // namespace pv
